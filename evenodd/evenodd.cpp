/*
 * evenodd: asks for one whole number and says whether it is even.
 */

#include <cstdint>
#include <cstdio>

#include "consola.hpp"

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
	if (par(consola::pedir_numero()) == 1)
		std::puts("Es par.");
	else
		std::puts("Es impar.");
	return consola::terminar();
}
