"""Loads a folder's fuzz_seeds.py, once, for make_seeds.py and for the seed
modules that build on another format's builders (the folders are not Python
packages)."""
import sys
import types
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def load(folder):
    """The module in ROOT/`folder`/fuzz_seeds.py, e.g. load("formats/tiff")."""
    name = "fuzz_seeds_" + folder.replace("/", "_")
    if name not in sys.modules:
        path = ROOT / folder / "fuzz_seeds.py"
        module = types.ModuleType(name)
        module.__file__ = str(path)
        # in sys.modules while it runs, so that modules it loads can load it too
        sys.modules[name] = module
        try:
            exec(compile(path.read_text(), str(path), "exec"), module.__dict__)
        except BaseException:
            del sys.modules[name]
            raise
    return sys.modules[name]
