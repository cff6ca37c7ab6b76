/*
 * The one writer of POSIX: every byte of standard output, and standard
 * error's report, leaves through it.  Whoever shares an output may make
 * it non-blocking at any time (at a terminal it is one open file with
 * the input, and Node.js does so to the pipes it shares): a full one is
 * then waited for, as a blocking write would wait, rather than taken
 * for a failure.
 */

#include "interno.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace consola {

bool
interno::escribir(int fd, const char *p, std::size_t n)
{
	while (n > 0) {
		ssize_t r = write(fd, p, n);
		if (r >= 0) {
			p += r;
			n -= std::size_t(r);
			continue;
		}
		if (errno == EINTR)
			continue;
		if (errno != EAGAIN && errno != EWOULDBLOCK)
			return false;
		pollfd espera = { fd, POLLOUT, 0 };
		if (poll(&espera, 1, -1) < 0 && errno != EINTR)
			return false;
	}
	return true;
}

void
interno::escribir_error(const char *linea, std::size_t n)
{
	escribir(STDERR_FILENO, linea, n);
}

int
interno::motivo_de_salida()
{
	return errno;
}

} // namespace consola
