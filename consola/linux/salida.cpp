/*
 * Standard output on glibc: a stdio stream of our own, put in place of
 * stdout as glibc allows, so that the programs' puts and printf need no
 * change.  Every byte it holds leaves through the one writer, which
 * waits for an output left non-blocking, whenever that was done and by
 * whom, and which keeps the reason of the first write that failed.  At
 * a terminal the text is converted on its way to the writer, to the
 * character set of the user's locale.
 *
 * The stream is allocated: a program on the shared C library touches
 * one page of the heap for it that it would otherwise never touch.
 */

#include "interno.hpp"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <langinfo.h>
#include <stdio_ext.h>
#include <unistd.h>

namespace consola {

using namespace interno;

namespace {

conversion terminal;
bool convierte;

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

/*
 * Fills the terminal's conversion for the character type of the user's
 * locale; false when every byte stands for itself there.  Only this is
 * taken from the locale, and only here: the rest of the program runs in
 * the C locale, which keeps, among others, the full stop of the
 * report's numbers.
 */
bool
preparar_conversion()
{
	bool existe = std::setlocale(LC_CTYPE, "") != nullptr;
	bool utf8 = existe ? es_utf8(nl_langinfo(CODESET)) : entorno_utf8();
	bool alguna = false;

	for (unsigned i = 0; i < 128; i++) {
		char32_t c = punto_1252(0x80 + i);
		forma &f = terminal.formas[i];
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
		alguna |= f.n != 0;
	}
	std::setlocale(LC_CTYPE, "C");
	return alguna;
}

/*
 * The stream's writes.  stdio takes anything short of n for an error
 * and drops what it held; the reason is kept, for a line that puts
 * fails to write is lost, and no later flush tells why.
 */
ssize_t
escribir_salida(void *, const char *datos, std::size_t n)
{
	const char *p = datos;
	const char *fin = datos + n;
	char buf[1024];
	bool escrito;

	if (!convierte) {
		escrito = escribir(STDOUT_FILENO, datos, n);
	} else {
		do {
			std::size_t k = convertir(terminal, p, fin, buf,
			    sizeof buf);
			escrito = escribir(STDOUT_FILENO, buf, k);
		} while (escrito && p < fin);
	}
	if (escrito)
		return ssize_t(n);
	guardar_error(errno);
	return 0;
}

int
cerrar_salida(void *)
{
	return close(STDOUT_FILENO);
}

} // namespace

void
interno::preparar_salida(char *bufer, std::size_t n)
{
	bool es_terminal = isatty(STDOUT_FILENO);

	if (es_terminal)
		convierte = preparar_conversion();
	cookie_io_functions_t funciones = {};
	funciones.write = escribir_salida;
	funciones.close = cerrar_salida;
	/* Should the stream not be made, stdio's own writes remain. */
	FILE *f = fopencookie(nullptr, "w", funciones);
	if (f != nullptr)
		stdout = f;
	if (es_terminal)
		std::setvbuf(stdout, bufer, _IOLBF, PAGINA);
	else
		std::setvbuf(stdout, bufer, _IOFBF, n);
	/*
	 * The programs have one thread, so stdout needs no lock taken and
	 * released at every line; that locking was most of the cost of a
	 * line written.
	 */
	__fsetlocking(stdout, FSETLOCKING_BYCALLER);
}

} // namespace consola
