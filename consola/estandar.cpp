/*
 * The standard streams: numbers are read from standard input, and
 * whatever the program wrote is flushed before a read that may wait for
 * the person to answer.  The end of the input and a failure of either
 * stream end the program here, with the reason on standard error.
 */

#include "consola.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#endif
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace consola {

namespace {

entrada estandar;
int error_de_salida;

/*
 * Standard output that is no terminal is written in large blocks: a
 * long run of refusals then costs a few hundred writes, not one for
 * every 4 KiB.  The buffer is static, and the pages of it that a short
 * dialogue never reaches are never touched.  A terminal keeps stdio's
 * line buffering.
 */
alignas(PAGINA) char salida[16 * PAGINA];

bool
preparar_salida()
{
#ifdef _WIN32
	bool terminal = _isatty(1);
#else
	bool terminal = isatty(STDOUT_FILENO);
#endif
	if (!terminal)
		std::setvbuf(stdout, salida, _IOFBF, sizeof salida);
#if __has_include(<stdio_ext.h>)
	/*
	 * The programs have one thread, so stdout needs no lock taken and
	 * released at every line; that locking was most of the cost of a
	 * line written.
	 */
	__fsetlocking(stdout, FSETLOCKING_BYCALLER);
#endif
	return true;
}

/*
 * The buffer must be set before the first byte is written, and the
 * programs write before they first call in here; the compilers we
 * build with run this initialization before main.
 */
const bool salida_preparada = preparar_salida();

long
leer_estandar(void *, char *destino, std::size_t n)
{
	/* What the program wrote must be out before it waits for an answer. */
	if (std::fflush(stdout) == EOF && error_de_salida == 0)
		error_de_salida = errno;
	for (;;) {
#ifdef _WIN32
		long r = _read(0, destino, n > INT_MAX ? INT_MAX : unsigned(n));
#else
		long r = read(STDIN_FILENO, destino, n);
		/*
		 * Whoever started us may have left standard input
		 * non-blocking: nothing there yet is no end, so wait for
		 * it as a blocking read would.
		 */
		if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			pollfd p = { STDIN_FILENO, POLLIN, 0 };
			if (poll(&p, 1, -1) >= 0 || errno == EINTR)
				continue;
		}
#endif
		if (r >= 0 || errno != EINTR)
			return r;
	}
}

entrada &
entrada_estandar()
{
	if (estandar.leer == nullptr)
		abrir(estandar, leer_estandar, nullptr);
	return estandar;
}

[[noreturn]] void
fallar_entrada()
{
	terminar();
	if (estandar.error != 0)
		std::fprintf(stderr, "ERROR, NO SE PUDO LEER LA ENTRADA: %s\n",
		    std::strerror(estandar.error));
	else
		std::fputs("ERROR, LA ENTRADA TERMINO ANTES DE TIEMPO\n", stderr);
	std::exit(1);
}

} // namespace

std::int32_t
pedir_entero()
{
	std::int32_t n;

	for (;;) {
		switch (leer_entero(entrada_estandar(), n)) {
		case resultado::numero:
			return n;
		case resultado::no_numero:
			std::puts("ERROR, DEBE INTRODUCIR UN NUMERO ENTERO");
			break;
		case resultado::fuera_de_rango:
			std::puts("ERROR, EL NUMERO DEBE ESTAR ENTRE "
			    "-2147483648 Y 2147483647");
			break;
		case resultado::fin:
			fallar_entrada();
		}
	}
}

bool
pedir_real(float &x)
{
	resultado r = leer_real(entrada_estandar(), x);
	if (r == resultado::fin)
		fallar_entrada();
	return r == resultado::numero;
}

int
terminar()
{
	if (std::fflush(stdout) == EOF && error_de_salida == 0)
		error_de_salida = errno;
	if (!std::ferror(stdout))
		return 0;
	if (error_de_salida != 0)
		std::fprintf(stderr, "ERROR, NO SE PUDO ESCRIBIR LA SALIDA: %s\n",
		    std::strerror(error_de_salida));
	else
		std::fputs("ERROR, NO SE PUDO ESCRIBIR LA SALIDA\n", stderr);
	return 1;
}

} // namespace consola
