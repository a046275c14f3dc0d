import os
import shutil
import subprocess
import sys

import pytest

from conftest import MODULE_NAME, MODULES_DIR, OTHER_MODULES_DIR, OTHER_NAME


def run_python(code, path):
    env = dict(os.environ)
    env["PYTHONPATH"] = path
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)


def test_module_imports_in_its_own_interpreter(pyvkm):
    assert pyvkm.__name__ == MODULE_NAME
    assert pyvkm.__doc__ is None


@pytest.mark.skipif(not os.path.isdir(OTHER_MODULES_DIR), reason="the other module is not built here")
def test_module_of_the_other_interpreter_refuses_import():
    result = run_python(f"import {OTHER_NAME}", OTHER_MODULES_DIR)
    compiled = "3.11" if OTHER_NAME == "pyvkm_311" else "3.13"
    expected = (
        f"ImportError: Python version mismatch: module was compiled for Python {compiled}, "
        f"but the interpreter version is incompatible: {sys.version}."
    )
    assert result.returncode != 0
    assert result.stderr.strip().splitlines()[-1] == expected


@pytest.fixture
def module_copy(tmp_path):
    """A copy of the module in a folder of its own."""
    shutil.copy(os.path.join(MODULES_DIR, MODULE_NAME + ".so"), tmp_path)
    return tmp_path


DEV_MODE_CODE = f"import {MODULE_NAME} as m; print(m.dev_mode())"


@pytest.mark.parametrize(
    "beside, expected",
    [("nothing", "False"), ("file", "True"), ("folder", "True"), ("other name", "False")],
)
def test_dev_mode_reflects_what_lies_beside_the_module(module_copy, beside, expected):
    if beside == "file":
        (module_copy / "dev_mode.json").write_text("not read")
    elif beside == "folder":
        (module_copy / "dev_mode.json").mkdir()
    elif beside == "other name":
        (module_copy / "dev_mode.jsn").write_text("")
    result = run_python(DEV_MODE_CODE, str(module_copy))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == expected


def test_dev_mode_is_fixed_at_load(module_copy):
    code = (
        f"import os, {MODULE_NAME} as m\n"
        "before = m.dev_mode()\n"
        f"open(os.path.join({str(module_copy)!r}, 'dev_mode.json'), 'w').close()\n"
        "print(before, m.dev_mode())\n"
    )
    result = run_python(code, str(module_copy))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "False False"


def test_dev_mode_file_is_never_opened(module_copy):
    # An unreadable file still counts: only its existence is tested.
    path = module_copy / "dev_mode.json"
    path.write_text("{}")
    path.chmod(0)
    result = run_python(DEV_MODE_CODE, str(module_copy))
    assert result.stdout.strip() == "True"


def test_module_functions_take_positional_arguments_only(pyvkm):
    with pytest.raises(TypeError):
        pyvkm.enable_model_optimization(name="mergeNodes", enabled=False)


def test_module_function_docstrings(pyvkm):
    assert pyvkm.dev_mode.__doc__.strip().endswith("Returns if development mode is enabled.")


def test_module_exports_the_utf8_helpers():
    import ctypes

    lib = ctypes.CDLL(os.path.join(MODULES_DIR, MODULE_NAME + ".so"))
    lib.UTF8_getc.restype = ctypes.c_uint32
    lib.UTF8_getc.argtypes = [ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t]
    text = ctypes.c_char_p("é!".encode())
    assert lib.UTF8_getc(ctypes.byref(text), 3) == 0xE9
    assert text.value == b"!"

    lib.UTF8_putc.restype = ctypes.c_size_t
    lib.UTF8_putc.argtypes = [ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t, ctypes.c_uint32]
    buffer = ctypes.create_string_buffer(8)
    cursor = ctypes.cast(buffer, ctypes.c_char_p)
    assert lib.UTF8_putc(ctypes.byref(cursor), 8, 0x20AC) == 3
    assert buffer.raw[:3] == "€".encode()
