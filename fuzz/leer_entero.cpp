/*
 * The integer reader against strtol: every number it reads is the one
 * strtol reads from the same place, ending at the same place; a number
 * out of range is one strtol finds beyond 32 bits; a word that is no
 * number is one strtol finds no number in, passed over to white space.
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

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *datos, std::size_t tam)
{
	trozos t;
	abrir_trozos(*e, t, datos, tam);
	const std::string texto(t.texto, t.tam);

	for (;;) {
		std::size_t antes = consumidos(*e, t);
		std::int32_t n = 0;
		resultado r = consola::leer_entero(*e, n);
		std::size_t despues = consumidos(*e, t);
		if (despues < antes)
			__builtin_trap();

		std::size_t ini = antes;
		while (ini < despues && es_blanco(texto[ini]))
			ini++;
		if (r == resultado::fin) {
			if (despues != texto.size() || ini != despues)
				__builtin_trap();
			return 0;
		}
		if (ini == despues && r != resultado::no_numero)
			__builtin_trap();

		/* strtol needs at most three bytes past a number to end it. */
		std::string palabra = texto.substr(ini, despues - ini + 3);
		char *fin;
		errno = 0;
		long v = std::strtol(palabra.c_str(), &fin, 0);
		std::size_t largo = static_cast<std::size_t>(fin - palabra.c_str());
		bool en_rango = errno == 0 && v >= INT32_MIN && v <= INT32_MAX;

		switch (r) {
		case resultado::numero:
			if (largo != despues - ini || !en_rango || v != n)
				__builtin_trap();
			break;
		case resultado::fuera_de_rango:
			if (largo != despues - ini || en_rango)
				__builtin_trap();
			break;
		case resultado::no_numero:
			if (largo != 0 || despues == ini)
				__builtin_trap();
			for (std::size_t i = ini; i < despues; i++)
				if (es_blanco(texto[i]))
					__builtin_trap();
			if (despues < texto.size() && !es_blanco(texto[despues]))
				__builtin_trap();
			break;
		case resultado::fin:
			break;
		}
	}
}
