/*
 * Standard output under WASI, whose C library lets no stream of ours
 * stand in for stdout: stdio writes itself, and the page's terminal
 * gets the bytes as they are.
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
