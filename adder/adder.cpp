/*
 * adder: asks for two whole numbers and writes their sum.
 */

#include <cstdint>
#include <cstdio>

#include "consola.hpp"

/* Wraps around modulo 2^32, as the machine's own addition does. */
static std::int32_t
suma(std::int32_t a, std::int32_t b)
{
	return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
	    static_cast<std::uint32_t>(b));
}

int
main()
{
	std::int32_t a, b;

	consola::preparar();
	std::puts("PROGRAMA QUE SUMA DOS NUMEROS");
	std::puts("Introduzca un n\xfa" "mero:");
	a = consola::pedir_numero();
	std::puts("Introduzca otro n\xfa" "mero:");
	b = consola::pedir_numero();
	std::printf("la suma es: %i ", suma(a, b));
	return consola::terminar();
}
