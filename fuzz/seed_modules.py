"""Loads a folder's fuzz_seeds.py, once, for make_seeds.py and for the seed
modules that build on another format's builders (the folders are not Python
packages)."""
import importlib.util
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def load(folder):
    """The module in ROOT/`folder`/fuzz_seeds.py, e.g. load("formats/tiff")."""
    name = "fuzz_seeds_" + folder.replace("/", "_")
    if name not in sys.modules:
        spec = importlib.util.spec_from_file_location(name, ROOT / folder / "fuzz_seeds.py")
        module = importlib.util.module_from_spec(spec)
        sys.modules[name] = module
        try:
            spec.loader.exec_module(module)
        except BaseException:
            del sys.modules[name]
            raise
    return sys.modules[name]
