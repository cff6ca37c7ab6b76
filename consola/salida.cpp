/*
 * Standard output.  The programs write with stdio, and what they wrote
 * is flushed before a read that may wait for the person to answer.
 * Where the C library lets a stream of our own stand in for stdout,
 * every byte written to a terminal or to an output left non-blocking
 * leaves through one writer, which waits for a full one to take more
 * rather than take it for a failure, and which keeps the reason of the
 * first write that did fail.
 *
 * A write that failed is found where the output is flushed, before the
 * next read: whether stdio wrote a full buffer on its own or the flush
 * did, no more input is read after it.  That is what ends a program
 * whose reader has gone where no SIGPIPE does: on Windows, and under
 * whoever started us with SIGPIPE ignored.  The failure is reported
 * once, on standard error, with status 1.
 */

#include "consola.hpp"
#include "interno.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace consola {

namespace {

int error_de_salida;

/*
 * Standard output that is no terminal is written in large blocks: a
 * long run of refusals then costs a few hundred writes, not one for
 * every 4 KiB.  The buffer is static, and the pages of it that a short
 * dialogue never reaches are never touched.  A terminal is line
 * buffered, in the first page of it.
 */
alignas(PAGINA) char salida[16 * PAGINA];

/* Only the first failure is reported: later ones follow from it. */
void
guardar_error(int motivo)
{
	if (error_de_salida == 0)
		error_de_salida = motivo;
}

#ifdef CONSOLA_FOPENCOOKIE

/*
 * Standard output's writes.  stdio takes anything short of n for an
 * error and drops what it held; the reason is kept here, for a line
 * that puts fails to write is lost, and no later flush tells why.
 */
ssize_t
escribir_salida(void *, const char *datos, std::size_t n)
{
	if (interno::escribir_texto(datos, n))
		return ssize_t(n);
	guardar_error(errno);
	return 0;
}

/*
 * stdout is replaced, as glibc allows, by a stream that writes through
 * escribir_salida; the programs' puts and printf then need no change.
 * Should the stream not be made, stdio's own writes remain.
 */
void
tomar_salida()
{
	cookie_io_functions_t funciones = {};
	funciones.write = escribir_salida;
	FILE *f = fopencookie(nullptr, "w", funciones);
	if (f != nullptr)
		stdout = f;
}

#elif !defined(_WIN32)

void
tomar_salida()
{
}

#endif

/*
 * The reason the last write to standard output failed, from errno.
 * Windows' C run-time has no errno of its own for a pipe whose reader
 * has gone, and says EINVAL; the system's code for the failure tells.
 */
int
motivo_de_salida()
{
#ifdef _WIN32
	if (errno == EINVAL) {
		switch (_doserrno) {
		case ERROR_BROKEN_PIPE:
		case ERROR_NO_DATA:
		case ERROR_PIPE_NOT_CONNECTED:
			return EPIPE;
		}
	}
#endif
	return errno;
}

/*
 * Flushes standard output; false once a write to it has failed, in
 * this flush or in one that stdio made on its own since.  A failed
 * write drops what stdio held, so this flush may have nothing left to
 * write: errno then still holds the failed write's reason, for nothing
 * between sets it, unless the writer kept it already.
 */
bool
vaciar_y_comprobar()
{
	if (std::fflush(stdout) != EOF && !std::ferror(stdout))
		return true;
	guardar_error(motivo_de_salida());
	return false;
}

} // namespace

void
preparar()
{
	bool terminal = interno::preparar_terminal();

#ifdef _WIN32
	/* A console keeps the C run-time's own buffering. */
	if (!terminal)
		std::setvbuf(stdout, salida, _IOFBF, sizeof salida);
#else
	/*
	 * A terminal is one open file with the input, and whoever shares
	 * it may make it non-blocking at any time; a pipe or a file is
	 * found non-blocking as we start, if ever, for it was left so by
	 * whoever passed it on.  Elsewhere stdio writes itself: the stream
	 * of our own is allocated, and its allocation would touch a page
	 * that a program on the shared C library otherwise never does.
	 */
	int modo = fcntl(STDOUT_FILENO, F_GETFL);
	if (terminal || (modo != -1 && (modo & O_NONBLOCK) != 0))
		tomar_salida();
	if (terminal)
		std::setvbuf(stdout, salida, _IOLBF, PAGINA);
	else
		std::setvbuf(stdout, salida, _IOFBF, sizeof salida);
#endif
#if __has_include(<stdio_ext.h>)
	/*
	 * The programs have one thread, so stdout needs no lock taken and
	 * released at every line; that locking was most of the cost of a
	 * line written.
	 */
	__fsetlocking(stdout, FSETLOCKING_BYCALLER);
#endif
}

#ifndef _WIN32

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
		/*
		 * Whoever shares the output may have left it non-blocking
		 * (at a terminal it is one open file with the input): it
		 * is full only until its reader reads, so wait for room
		 * as a blocking write would.
		 */
		pollfd espera = { fd, POLLOUT, 0 };
		if (poll(&espera, 1, -1) < 0 && errno != EINTR)
			return false;
	}
	return true;
}

#endif

void
interno::informar(const char *texto, int motivo)
{
#ifdef _WIN32
	if (motivo != 0)
		std::fprintf(stderr, "%s: %s\n", texto, std::strerror(motivo));
	else
		std::fprintf(stderr, "%s\n", texto);
#else
	/* Standard error may share the terminal, and its wait, with output. */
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
	escribir(STDERR_FILENO, linea, std::size_t(n));
#endif
}

void
vaciar_salida()
{
	if (!vaciar_y_comprobar())
		std::exit(terminar());
}

int
terminar()
{
	if (vaciar_y_comprobar())
		return 0;
	interno::informar("ERROR, NO SE PUDO ESCRIBIR LA SALIDA",
	    error_de_salida);
	return 1;
}

} // namespace consola
