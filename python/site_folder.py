"""Prints the site-packages folder of this interpreter under the prefix given
as the first argument: the one the interpreter already searches when there is
one (Debian: PREFIX/lib/python3.X/dist-packages), else the standard layout."""
import site
import sys
import sysconfig

prefix = sys.argv[1].rstrip("/") + "/"
searched = [p for p in site.getsitepackages() if p.startswith(prefix)]
if searched:
    print(searched[0])
else:
    base = prefix.rstrip("/")
    print(sysconfig.get_path("purelib", "posix_prefix", {"base": base, "platbase": base}))
