/*
 * Standard input on POSIX.  Whoever started us may have left it
 * non-blocking: nothing there yet is no end, so it is waited for as a
 * blocking read would.
 */

#include "interno.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace consola {

long
interno::leer_estandar(char *destino, std::size_t n)
{
	for (;;) {
		long r = read(STDIN_FILENO, destino, n);
		if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			pollfd p = { STDIN_FILENO, POLLIN, 0 };
			if (poll(&p, 1, -1) >= 0 || errno == EINTR)
				continue;
		}
		if (r >= 0 || errno != EINTR)
			return r;
	}
}

} // namespace consola
