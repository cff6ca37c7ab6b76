/*
 * evenodd: asks for one whole number and says whether it is even.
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

/* 1 when the lowest bit is 0, which holds for negative numbers too. */
static std::int32_t
par(std::int32_t n)
{
	return (static_cast<std::uint32_t>(n) & 1u) == 0;
}

int
main()
{
	consola::preparar();
	std::puts("Introduzca un n\xfa" "mero:");
	if (par(pedir_numero()) == 1)
		std::puts("Es par.");
	else
		std::puts("Es impar.");
	return consola::terminar();
}
