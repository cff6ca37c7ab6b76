/*
 * Standard output where the C library lets no stream of ours stand in
 * for stdout (the web page's WASI among them): stdio writes itself, and
 * a terminal gets the bytes as they are.
 */

#include "interno.hpp"

#include <cstdio>

#include <stdio_ext.h>
#include <unistd.h>

namespace consola {

void
interno::preparar_salida(char *bufer, std::size_t n)
{
	if (isatty(STDOUT_FILENO))
		std::setvbuf(stdout, bufer, _IOLBF, PAGINA);
	else
		std::setvbuf(stdout, bufer, _IOFBF, n);
	/* One thread: no lock taken and released at every line. */
	__fsetlocking(stdout, FSETLOCKING_BYCALLER);
}

} // namespace consola
