/*
 * The programs' text, Windows-1252, in the character set of a terminal.
 * What each byte becomes is worked out once, from the locale, by the
 * platform that converts (linux/salida.cpp); the conversion itself
 * depends on nothing else.
 */

#include "interno.hpp"

#include <cstring>

namespace consola {

namespace {

/* The code points of bytes 0x80 to 0x9F in Windows-1252; 0 for none. */
constexpr char32_t altos_1252[32] = {
	0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
	0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
	0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
	0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

} // namespace

char32_t
interno::punto_1252(unsigned char c)
{
	if (c >= 0x80 && c < 0xA0)
		return altos_1252[c - 0x80];
	return c;
}

/* Windows-1252 has no code point past 0xFFFF. */
unsigned
interno::a_utf8(char32_t c, char *b)
{
	if (c < 0x80) {
		b[0] = char(c);
		return 1;
	}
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

std::size_t
interno::convertir(const conversion &c, const char *&p, const char *fin,
    char *destino, std::size_t n)
{
	std::size_t k = 0;

	for (; p < fin; p++) {
		unsigned char b = *p;
		if (b < 0x80 || c.formas[b - 0x80].n == 0) {
			if (k == n)
				break;
			destino[k++] = char(b);
			continue;
		}
		const forma &f = c.formas[b - 0x80];
		if (n - k < f.n)
			break;
		std::memcpy(destino + k, f.b, f.n);
		k += f.n;
	}
	return k;
}

} // namespace consola
