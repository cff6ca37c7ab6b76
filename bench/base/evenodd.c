/* The baseline: evenodd as plain stdio, a flush before each read. */
#include <stdio.h>

int par(int n)
{
	return n % 2 == 0;
}

int main(void)
{
	int n;

	puts("Introduzca un n\xfa" "mero:");
	fflush(stdout);
	scanf("%i", &n);
	if (par(n) == 1)
		puts("Es par.");
	else
		puts("Es impar.");
	return 0;
}
