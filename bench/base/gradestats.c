/*
 * The baseline: gradestats as plain stdio, a flush before each read.
 * It has no key wait: it is measured with no terminal, where the real
 * program skips the wait too.
 */
#include <stdio.h>

int main(void)
{
	int estudiante = 1, aprobados = 0, rajados;
	float nota, total = 0, mayor = -1, menor = 11, promedio;

	puts("\tPROGRAMA QUE CALCULA LAS NOTAS DE 14 ESTUDIANTES\n");
	putchar('\n');
	while (estudiante <= 14) {
		printf("INGRESE NOTA DE ESTUDIANTE  %d  >>> ", estudiante);
		fflush(stdout);
		scanf("%f", &nota);
		while (nota < 0 || nota > 10) {
			puts("ERROR, LA NOTA DEBE SER ENTRE 0.00 y 10.00");
			fflush(stdout);
			scanf("%f", &nota);
		}
		if (nota >= 6)
			aprobados++;
		if (nota > mayor)
			mayor = nota;
		if (nota < menor)
			menor = nota;
		estudiante++;
		total = total + nota;
	}
	promedio = total / 14;
	rajados = 14 - aprobados;
	puts("\n");
	puts("RESULTADOS DE LAS NOTAS DE LOS 14 ESTUDIANTES\n");
	printf(" PROMEDIO DE NOTAS ES  >>> %.2f \n", promedio);
	printf(" ESTUDIANTES APROBADOS >>> %d \n ", aprobados);
	printf("ESTUDIANTES RAJADOS   >>> %d \n ", rajados);
	printf("LA NOTA MAYOR FUE     >>> %.2f \n ", mayor);
	printf("LA NOTA MENOR FUE     >>> %.2f \n ", menor);
	putchar('\n');
	puts("GRACIAS POR USAR ESTE PROGRAMA");
	putchar('\n');
	printf("Precione ENTER para terminar");
	return 0;
}
