/*
 * adder: asks for two whole numbers and writes their sum.
 */

#include <cstdint>
#include <cstdio>

#include "consola.hpp"

/*
 * Asks until a whole number comes; each word that is none is refused
 * with what was wrong with it.
 */
static std::int32_t
pedir_numero()
{
	std::int32_t n;
	consola::resultado r;

	while ((r = consola::pedir_entero(n)) != consola::resultado::numero) {
		if (r == consola::resultado::fuera_de_rango)
			std::puts("ERROR, EL NUMERO DEBE ESTAR ENTRE "
			    "-2147483648 Y 2147483647");
		else
			std::puts("ERROR, DEBE INTRODUCIR UN NUMERO ENTERO");
	}
	return n;
}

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
	a = pedir_numero();
	std::puts("Introduzca otro n\xfa" "mero:");
	b = pedir_numero();
	std::printf("la suma es: %i ", suma(a, b));
	return consola::terminar();
}
