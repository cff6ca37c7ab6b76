"""The checks of paquetes/comprobar.py, one module for each kind of
package."""
