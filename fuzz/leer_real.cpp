/*
 * The grade reader against strtof: every number it reads is the longest
 * match of its grammar, worth what strtof makes of the same text with
 * the comma as a full stop; a number too large is one strtof takes to
 * infinity; a word that is no number holds no match, and is passed over
 * to white space.
 */

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "consola.hpp"
#include "trozos.hpp"

using consola::resultado;

static std::unique_ptr<consola::entrada> e(new consola::entrada);

static bool
digito(const std::string &s, std::size_t i)
{
	return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

static bool
es(const std::string &s, std::size_t i, const char *cuales)
{
	return i < s.size() && s[i] != '\0' && std::strchr(cuales, s[i]);
}

/* Length of the longest number at s[i]: sign, digits, point, exponent. */
static std::size_t
numero_en(const std::string &s, std::size_t i)
{
	std::size_t j = i + es(s, i, "+-");
	std::size_t cifras = 0;
	while (digito(s, j))
		j++, cifras++;
	if (es(s, j, ".,") && (cifras > 0 || digito(s, j + 1))) {
		j++;
		while (digito(s, j))
			j++, cifras++;
	}
	if (cifras == 0)
		return 0;
	if (es(s, j, "eE")) {
		std::size_t k = j + 1 + es(s, j + 1, "+-");
		if (digito(s, k)) {
			while (digito(s, k))
				k++;
			j = k;
		}
	}
	return j - i;
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *datos, std::size_t tam)
{
	auto comprobar = [](resultado r, float x, std::string numero) {
		for (char &c : numero)
			if (c == ',')
				c = '.';
		float v = std::strtof(numero.c_str(), nullptr);
		if (r == resultado::fuera_de_rango ? !std::isinf(v) :
		    v != x || (std::signbit(x) && x == 0.0f))
			__builtin_trap();
	};
	return recorrer(*e, datos, tam, consola::leer_real, numero_en,
	    comprobar);
}
