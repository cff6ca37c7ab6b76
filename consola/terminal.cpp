/*
 * The text at a terminal.  The programs write Windows-1252 text.  A pipe
 * or a file gets those bytes as they are; a terminal gets them in the
 * character set it shows, so that the person reads the letters that
 * were meant: a Windows console is switched to that code page for as
 * long as the program runs, and elsewhere the text is converted to the
 * character set of the user's locale on its way out.
 */

#include "consola.hpp"
#include "interno.hpp"

#include <cstddef>

#ifdef _WIN32
#include <cstdio>
#include <cstdlib>

#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef CONSOLA_FOPENCOOKIE
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <langinfo.h>
#endif

namespace consola {

#ifdef _WIN32

namespace {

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

} // namespace

bool
interno::preparar_terminal()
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

namespace {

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
bool cambia;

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
	bool alguna = false;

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
		alguna |= f.n != 0;
	}
	std::setlocale(LC_CTYPE, "C");
	return alguna;
}

} // namespace

bool
interno::preparar_terminal()
{
	if (!isatty(STDOUT_FILENO))
		return false;
	cambia = preparar_formas();
	return true;
}

/* Converted a piece at a time, each piece handed to the one writer. */
bool
interno::escribir_texto(const char *p, std::size_t n)
{
	char buf[1024];
	std::size_t k = 0;

	if (!cambia)
		return escribir(STDOUT_FILENO, p, n);
	for (std::size_t i = 0; i < n; i++) {
		if (k > sizeof buf - sizeof formas[0].b) {
			if (!escribir(STDOUT_FILENO, buf, k))
				return false;
			k = 0;
		}
		unsigned char c = p[i];
		if (c >= 0x80 && formas[c - 0x80].n != 0) {
			const forma &f = formas[c - 0x80];
			std::memcpy(buf + k, f.b, f.n);
			k += f.n;
		} else {
			buf[k++] = char(c);
		}
	}
	return escribir(STDOUT_FILENO, buf, k);
}

#else

/* Elsewhere a terminal gets the bytes as they are. */
bool
interno::preparar_terminal()
{
	return isatty(STDOUT_FILENO);
}

#endif

} // namespace consola
