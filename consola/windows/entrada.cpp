/* Standard input on Windows, through the C run-time. */

#include "interno.hpp"

#include <cerrno>
#include <climits>

#include <io.h>

namespace consola {

long
interno::leer_estandar(char *destino, std::size_t n)
{
	for (;;) {
		long r = _read(0, destino, n > INT_MAX ? INT_MAX : unsigned(n));
		if (r >= 0 || errno != EINTR)
			return r;
	}
}

} // namespace consola
