// Placeholder translation unit: of a library folder that has no sources yet,
// and of the target that builds the precompiled header of the tests.
