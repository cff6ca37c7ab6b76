"""The site's server, as ./run web starts it: a file goes as its
precompressed .br or .gz (made by the build) where the browser takes
that encoding, and the browser may keep each file a day but the pages,
the service worker and the manifest, which it asks for again each time,
so that a new release is found at once.  Every answer carries the
site's Content-Security-Policy (politica.txt, beside this file), as a
careful host would send it.

    python3 web/servir.py PORT FOLDER
"""

import email.utils
import http.server
import os
import sys


def politica():
    """The site's policy, as a header says it: its directives, one a
    line in politica.txt, in one line."""
    ruta = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "politica.txt")
    with open(ruta, encoding="utf-8") as f:
        return "; ".join(linea.strip() for linea in f if linea.strip())


POLITICA = politica()


class Sitio(http.server.SimpleHTTPRequestHandler):
    def codificaciones(self):
        aceptadas = set()
        for parte in self.headers.get("Accept-Encoding", "").split(","):
            nombre, _, q = parte.strip().partition(";")
            if q.replace(" ", "") not in ("q=0", "q=0.0", "q=0.00", "q=0.000"):
                aceptadas.add(nombre.strip())
        return aceptadas

    def end_headers(self):
        ruta = self.path.split("?")[0]
        if ruta.endswith(("/", ".html", "trabajador.js", ".json")):
            self.send_header("Cache-Control", "no-cache")
        else:
            self.send_header("Cache-Control", "max-age=86400")
        self.send_header("Content-Security-Policy", POLITICA)
        super().end_headers()

    def send_head(self):
        ruta = self.translate_path(self.path)
        if os.path.isdir(ruta) and self.path.split("?")[0].endswith("/"):
            ruta = os.path.join(ruta, "index.html")
        aceptadas = self.codificaciones()
        for codificacion, final in (("br", ".br"), ("gzip", ".gz")):
            if codificacion in aceptadas and os.path.isfile(ruta + final):
                f = open(ruta + final, "rb")
                estado = os.fstat(f.fileno())
                self.send_response(200)
                self.send_header("Content-Type", self.guess_type(ruta))
                self.send_header("Content-Encoding", codificacion)
                self.send_header("Content-Length", str(estado.st_size))
                self.send_header("Last-Modified",
                                 email.utils.formatdate(estado.st_mtime, usegmt=True))
                self.send_header("Vary", "Accept-Encoding")
                self.end_headers()
                return f
        return super().send_head()


Sitio.extensions_map = {**Sitio.extensions_map, ".wasm": "application/wasm",
                        ".js": "text/javascript"}


class Callado(Sitio):
    def log_message(self, *args):
        pass


def servidor(carpeta, puerto=0, callado=False):
    """The site in carpeta served on 127.0.0.1 at puerto (0: a free
    one); callado, without a line a request on standard error."""
    clase = Callado if callado else Sitio
    return http.server.ThreadingHTTPServer(
        ("127.0.0.1", puerto), lambda *a: clase(*a, directory=carpeta))


if __name__ == "__main__":
    s = servidor(sys.argv[2], int(sys.argv[1]))
    print("Serving HTTP on 127.0.0.1 port %d" % s.server_address[1],
          file=sys.stderr, flush=True)
    try:
        s.serve_forever()
    except KeyboardInterrupt:
        pass
