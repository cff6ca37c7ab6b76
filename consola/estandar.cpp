/*
 * The standard streams: numbers are read from standard input, and
 * whatever the program wrote is flushed before a read that may wait for
 * the person to answer.  The end of the input and a failure of either
 * stream end the program here, with the reason on standard error.  A
 * write that failed is found where the output is flushed, before the
 * next read: whether stdio wrote a full buffer on its own or the flush
 * did, no more input is read after it.  That is what ends a program
 * whose reader has gone where no SIGPIPE does: on Windows, and under
 * whoever started us with SIGPIPE ignored.
 *
 * The programs write Windows-1252 text.  A pipe or a file gets those
 * bytes as they are; a terminal gets them in the character set it
 * shows, so that the person reads the letters that were meant.
 */

#include "consola.hpp"
#include "interno.hpp"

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
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif
#ifdef CONSOLA_FOPENCOOKIE
#include <clocale>
#include <cwchar>

#include <langinfo.h>
#endif

namespace consola {

namespace {

entrada estandar;
int error_de_salida;

/*
 * Standard output that is no terminal is written in large blocks: a
 * long run of refusals then costs a few hundred writes, not one for
 * every 4 KiB.  The buffer is static, and the pages of it that a short
 * dialogue never reaches are never touched.  A terminal keeps line
 * buffering, in the first page of it where the text is converted.
 */
alignas(PAGINA) char salida[16 * PAGINA];

#ifdef _WIN32

/*
 * A Windows console shows bytes in its output code page, an OEM one
 * (850, 437) unless someone changed it, in which 0xFA, the u with an
 * acute accent of Windows-1252, is a middle dot.  The console is shared
 * with whoever started us, so its code page is put back however the
 * program ends: at exit, or on Ctrl+C, Ctrl+Break or the window being
 * closed, which end the process without running exit's handlers.
 */
constexpr UINT WINDOWS_1252 = 1252;
UINT pagina_previa;

void
devolver_pagina()
{
	std::fflush(stdout);
	SetConsoleOutputCP(pagina_previa);
}

BOOL WINAPI
al_terminar(DWORD)
{
	SetConsoleOutputCP(pagina_previa);
	return FALSE;	/* the usual ending follows */
}

bool
preparar_consola()
{
	DWORD modo;

	/* Unlike _isatty, this is false for the NUL device. */
	if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &modo))
		return false;
	pagina_previa = GetConsoleOutputCP();
	if (pagina_previa != WINDOWS_1252 && SetConsoleOutputCP(WINDOWS_1252)) {
		std::atexit(devolver_pagina);
		SetConsoleCtrlHandler(al_terminar, TRUE);
	}
	return true;
}

#elif defined(CONSOLA_FOPENCOOKIE)

/* The code points of bytes 0x80 to 0x9F in Windows-1252; 0 for none. */
constexpr char32_t altos_1252[32] = {
	0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
	0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
	0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
	0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

/*
 * What the terminal is sent for each byte from 0x80 up; n == 0 sends
 * the byte itself, as for one that the character set lacks.
 */
struct forma {
	unsigned char n;
	char b[4];
};
forma formas[128];

/* "UTF-8", "utf8" and the like. */
bool
es_utf8(const char *juego)
{
	const char *nombre = "utf8";

	for (; *juego != '\0' && *juego != '@'; juego++) {
		char c = *juego;
		if (c == '-' || c == '_')
			continue;
		if (c >= 'A' && c <= 'Z')
			c += 'a' - 'A';
		if (c != *nombre)
			return false;
		nombre++;
	}
	return *nombre == '\0';
}

/* Where the locale of the character type is named, the first set wins. */
constexpr const char *variables_locale[] = { "LC_ALL", "LC_CTYPE", "LANG" };

/*
 * The character set named by the locale's name in the environment, as
 * in es_ES.UTF-8: what a person set is UTF-8 even where that locale
 * was never generated on the machine.
 */
bool
entorno_utf8()
{
	for (const char *variable : variables_locale) {
		const char *v = std::getenv(variable);
		if (v != nullptr && *v != '\0') {
			const char *punto = std::strchr(v, '.');
			return punto != nullptr && es_utf8(punto + 1);
		}
	}
	return false;
}

/* Windows-1252 has no code point past 0xFFFF. */
unsigned
a_utf8(char32_t c, char *b)
{
	if (c < 0x800) {
		b[0] = char(0xC0 | c >> 6);
		b[1] = char(0x80 | (c & 0x3F));
		return 2;
	}
	b[0] = char(0xE0 | c >> 12);
	b[1] = char(0x80 | (c >> 6 & 0x3F));
	b[2] = char(0x80 | (c & 0x3F));
	return 3;
}

/*
 * Fills formas for the character type of the user's locale; false when
 * every byte stands for itself there.  Only this is taken from the
 * locale, and only here: the rest of the program runs in the C locale,
 * which keeps, among others, the full stop of the report's numbers.
 */
bool
preparar_formas()
{
	bool existe = std::setlocale(LC_CTYPE, "") != nullptr;
	bool utf8 = existe ? es_utf8(nl_langinfo(CODESET)) : entorno_utf8();
	bool cambia = false;

	for (unsigned i = 0; i < 128; i++) {
		char32_t c = i < 32 ? altos_1252[i] : 0x80 + i;
		forma &f = formas[i];
		if (c == 0)
			continue;
		if (utf8) {
			f.n = a_utf8(c, f.b);
		} else if (existe) {
			char b[MB_LEN_MAX];
			std::mbstate_t estado{};
			std::size_t n = std::wcrtomb(b, wchar_t(c), &estado);
			if (n <= sizeof f.b && !(n == 1 && b[0] == char(0x80 + i))) {
				f.n = n;
				std::memcpy(f.b, b, n);
			}
		}
		cambia |= f.n != 0;
	}
	std::setlocale(LC_CTYPE, "C");
	return cambia;
}

/* A failed write: its reason is kept for the report. */
ssize_t
fallar_salida()
{
	if (error_de_salida == 0)
		error_de_salida = errno;
	return 0;
}

/* All of n bytes to the terminal, or false with errno set. */
bool
escribir_todo(const char *p, std::size_t n)
{
	while (n > 0) {
		ssize_t r = write(STDOUT_FILENO, p, n);
		if (r < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		p += r;
		n -= r;
	}
	return true;
}

/*
 * Standard output's writes at a terminal.  stdio takes anything short
 * of n for an error.  The reason is kept here, for a line that puts
 * fails to write is dropped, and no later flush fails to tell why.
 */
ssize_t
escribir_terminal(void *, const char *datos, std::size_t n)
{
	char buf[1024];
	std::size_t k = 0;

	for (std::size_t i = 0; i < n; i++) {
		if (k > sizeof buf - sizeof formas[0].b) {
			if (!escribir_todo(buf, k))
				return fallar_salida();
			k = 0;
		}
		unsigned char c = datos[i];
		if (c >= 0x80 && formas[c - 0x80].n != 0) {
			const forma &f = formas[c - 0x80];
			std::memcpy(buf + k, f.b, f.n);
			k += f.n;
		} else {
			buf[k++] = char(c);
		}
	}
	return escribir_todo(buf, k) ? ssize_t(n) : fallar_salida();
}

/*
 * stdout is replaced, as glibc allows, by a stream that converts what
 * the program writes; the programs' puts and printf then need no
 * change.  It is line buffered, as stdio buffers a terminal.
 */
void
convertir_terminal()
{
	if (!preparar_formas())
		return;
	cookie_io_functions_t funciones = {};
	funciones.write = escribir_terminal;
	FILE *f = fopencookie(nullptr, "w", funciones);
	if (f == nullptr)
		return;
	std::setvbuf(f, salida, _IOLBF, PAGINA);
	stdout = f;
}

#else

/* Elsewhere a terminal gets the bytes as they are. */
void
convertir_terminal()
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
 * between sets it, unless the terminal's stream kept it already.
 */
bool
salida_escrita()
{
	if (std::fflush(stdout) != EOF && !std::ferror(stdout))
		return true;
	if (error_de_salida == 0)
		error_de_salida = motivo_de_salida();
	return false;
}

bool
preparar_salida()
{
#ifdef _WIN32
	bool terminal = preparar_consola();
#else
	bool terminal = isatty(STDOUT_FILENO);
	if (terminal)
		convertir_terminal();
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
 * The buffer and the conversion must be set before the first byte is
 * written, and the programs write before they first call in here; the
 * compilers we build with run this initialization before main.
 */
const bool salida_preparada = preparar_salida();

long
leer_estandar(void *, char *destino, std::size_t n)
{
	/* What the program wrote must be out before it waits for an answer. */
	vaciar_salida();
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

} // namespace

entrada &
interno::entrada_estandar()
{
	if (estandar.leer == nullptr)
		abrir(estandar, leer_estandar, nullptr);
	return estandar;
}

void
interno::fallar_entrada()
{
	vaciar_salida();
	if (estandar.error != 0)
		std::fprintf(stderr, "ERROR, NO SE PUDO LEER LA ENTRADA: %s\n",
		    std::strerror(estandar.error));
	else
		std::fputs("ERROR, LA ENTRADA TERMINO ANTES DE TIEMPO\n", stderr);
	std::exit(1);
}

std::int32_t
pedir_entero()
{
	std::int32_t n;

	for (;;) {
		switch (leer_entero(interno::entrada_estandar(), n)) {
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
			interno::fallar_entrada();
		}
	}
}

void
vaciar_salida()
{
	if (!salida_escrita())
		std::exit(terminar());
}

int
terminar()
{
	if (salida_escrita())
		return 0;
	if (error_de_salida != 0)
		std::fprintf(stderr, "ERROR, NO SE PUDO ESCRIBIR LA SALIDA: %s\n",
		    std::strerror(error_de_salida));
	else
		std::fputs("ERROR, NO SE PUDO ESCRIBIR LA SALIDA\n", stderr);
	return 1;
}

} // namespace consola
