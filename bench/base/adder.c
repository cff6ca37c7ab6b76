/* The baseline: adder as plain stdio, a flush before each read. */
#include <stdio.h>

int suma(int a, int b)
{
	return a + b;
}

int main(void)
{
	int a = 0, b = 0; /* a refused word leaves one unread */

	puts("PROGRAMA QUE SUMA DOS NUMEROS");
	puts("Introduzca un n\xfa" "mero:");
	fflush(stdout);
	scanf("%i", &a);
	puts("Introduzca otro n\xfa" "mero:");
	fflush(stdout);
	scanf("%i", &b);
	printf("la suma es: %i ", suma(a, b));
	return 0;
}
