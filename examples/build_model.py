"""Builds a model with the module and saves it."""
import sys

if sys.version_info[:2] == (3, 13):
    import pyvkm_313 as pyvkm
else:
    import pyvkm_311 as pyvkm


def main():
    print(f"module: {pyvkm.__name__}")
    print(f"dev_mode: {pyvkm.dev_mode()}")


if __name__ == "__main__":
    main()
