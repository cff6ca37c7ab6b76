/*
 * The one report of a failure, on standard error.  The line is made
 * whole first and written at once: standard error may share a terminal,
 * and the waiting writer, with standard output.
 */

#include "interno.hpp"

#include <cstdio>
#include <cstring>

namespace consola {

void
interno::informar(const char *texto, int motivo)
{
	char linea[256];
	int n;

	if (motivo != 0)
		n = std::snprintf(linea, sizeof linea, "%s: %s\n", texto,
		    std::strerror(motivo));
	else
		n = std::snprintf(linea, sizeof linea, "%s\n", texto);
	if (n < 0)
		return;
	if (std::size_t(n) >= sizeof linea) {
		n = sizeof linea - 1;
		linea[n - 1] = '\n';
	}
	escribir_error(linea, std::size_t(n));
}

} // namespace consola
