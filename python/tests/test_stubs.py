"""The .pyi stubs say what the modules have: the same names, and for every
function the same parameters, in the same order and kinds, with the same
defaults where the stub gives one."""

import ast
import inspect
import pathlib
import re

import pytest

import strialis
import strialis.dask
from strialis import _core

PACKAGE = pathlib.Path(strialis.__file__).parent


def stub_functions(module_name):
    tree = ast.parse((PACKAGE / f"{module_name}.pyi").read_text())
    funcs = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name for n in tree.body if isinstance(n, ast.ClassDef)}
    values = {t.target.id for t in tree.body if isinstance(t, ast.AnnAssign)}
    return funcs, classes, values


def stub_parameters(node):
    a = node.args
    out = []
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + a.defaults
    for arg, d in zip(positional, defaults):
        out.append((arg.arg, "POSITIONAL_OR_KEYWORD", d))
    for arg, d in zip(a.kwonlyargs, a.kw_defaults):
        out.append((arg.arg, "KEYWORD_ONLY", d))
    return out


@pytest.mark.parametrize("module, stub", [(strialis, "__init__"), (strialis.dask, "dask")])
def test_python_modules_match_their_stubs(module, stub):
    funcs, classes, values = stub_functions(stub)
    public = set(module.__all__)
    dunder = {v for v in values if v.startswith("__")}
    assert all(hasattr(module, v) for v in dunder)
    assert public == set(funcs) | classes | (values - dunder)
    for name, node in funcs.items():
        sig = inspect.signature(getattr(module, name))
        params = [p for p in sig.parameters.values()]
        expected = stub_parameters(node)
        assert [(p.name, p.kind.name) for p in params] == [(n, k) for n, k, _ in expected], name
        for p, (_, _, default) in zip(params, expected):
            if default is None:
                assert p.default is inspect.Parameter.empty, (name, p.name)
            elif not (isinstance(default, ast.Constant) and default.value is Ellipsis):
                assert ast.literal_eval(default) == p.default, (name, p.name)


def test_core_matches_its_stub():
    funcs, _, values = stub_functions("_core")
    assert set(funcs) | values <= set(dir(_core))
    compiled = {n for n in dir(_core) if not n.startswith("_") and callable(getattr(_core, n))}
    assert compiled == set(funcs)
    for name, node in funcs.items():
        # pybind11 puts the signature on the docstring's first line.
        first = getattr(_core, name).__doc__.splitlines()[0]
        names = re.findall(r"(\w+):", first.split("(", 1)[1].rsplit(")", 1)[0])
        assert names == [n for n, _, _ in stub_parameters(node)], name
