/*
 * gradestats: takes the grades of a class of 14 students, refusing any
 * outside 0 to 10, and reports their average, how many passed and
 * failed, and the highest and lowest.  Every grade is a float, and so
 * is every sum and comparison made with one.
 */

#include <cstdint>
#include <cstdio>

#include "consola.hpp"

constexpr std::int32_t ESTUDIANTES = 14;
constexpr float NOTA_MINIMA = 0.0f;
constexpr float NOTA_MAXIMA = 10.0f;
constexpr float APROBADO = 6.0f;

int
main()
{
	std::int32_t estudiante = 1;
	float nota;
	float total = 0.0f;
	/* Outside the range, so that the first grade replaces both. */
	float mayor = -1.0f;
	float menor = 11.0f;
	std::int32_t aprobados = 0;

	consola::preparar();
	std::puts("\tPROGRAMA QUE CALCULA LAS NOTAS DE 14 ESTUDIANTES\n");
	std::putchar('\n');
	while (estudiante <= ESTUDIANTES) {
		std::printf("INGRESE NOTA DE ESTUDIANTE  %d  >>> ", estudiante);
		while (!consola::pedir_real(nota) || nota < NOTA_MINIMA ||
		    nota > NOTA_MAXIMA)
			std::puts("ERROR, LA NOTA DEBE SER ENTRE 0.00 y 10.00");
		if (nota >= APROBADO)
			aprobados++;
		if (nota > mayor)
			mayor = nota;
		if (nota < menor)
			menor = nota;
		estudiante++;
		total += nota;
	}
	float promedio = total / ESTUDIANTES;
	std::int32_t rajados = ESTUDIANTES - aprobados;

	std::puts("\n");
	std::puts("RESULTADOS DE LAS NOTAS DE LOS 14 ESTUDIANTES\n");
	std::printf(" PROMEDIO DE NOTAS ES  >>> %.2f \n", double(promedio));
	std::printf(" ESTUDIANTES APROBADOS >>> %d \n ", aprobados);
	std::printf("ESTUDIANTES RAJADOS   >>> %d \n ", rajados);
	std::printf("LA NOTA MAYOR FUE     >>> %.2f \n ", double(mayor));
	std::printf("LA NOTA MENOR FUE     >>> %.2f \n ", double(menor));
	std::putchar('\n');
	std::puts("GRACIAS POR USAR ESTE PROGRAMA");
	std::putchar('\n');
	std::fputs("Precione ENTER para terminar", stdout);
	consola::esperar_tecla();
	return consola::terminar();
}
