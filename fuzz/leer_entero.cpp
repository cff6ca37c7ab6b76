/*
 * The integer reader against strtol: every number it reads is the one
 * strtol reads from the same place, ending at the same place; a number
 * out of range is one strtol finds beyond 32 bits; a word that is no
 * number is one in which strtol finds none.
 */

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "consola.hpp"
#include "trozos.hpp"

using consola::resultado;

static std::unique_ptr<consola::entrada> e(new consola::entrada);

/* strtol's value of the number at s[i], and its length. */
static long
strtol_en(const std::string &s, std::size_t i, std::size_t &largo,
    bool &en_rango)
{
	/* strtol stops at white space, as at the end of the string. */
	std::size_t j = i;
	while (j < s.size() && !es_blanco(s[j]))
		j++;
	std::string palabra = s.substr(i, j - i);
	char *fin;
	errno = 0;
	long v = std::strtol(palabra.c_str(), &fin, 0);
	largo = static_cast<std::size_t>(fin - palabra.c_str());
	en_rango = errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
	return v;
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *datos, std::size_t tam)
{
	auto largo = [](const std::string &s, std::size_t i) {
		std::size_t n;
		bool en_rango;
		strtol_en(s, i, n, en_rango);
		return n;
	};
	auto comprobar = [](resultado r, std::int32_t n,
	    const std::string &palabra) {
		std::size_t largo;
		bool en_rango;
		long v = strtol_en(palabra, 0, largo, en_rango);
		if (r == resultado::numero ? !en_rango || v != n : en_rango)
			__builtin_trap();
	};
	return recorrer(*e, datos, tam, consola::leer_entero, largo,
	    comprobar);
}
