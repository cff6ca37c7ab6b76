/* The wait for one key at the end of a program, in the web page. */

#include "consola.hpp"

/*
 * In the web page the console is the page's terminal, which has no
 * file of its own to open: the page is asked for the key.  It drops
 * what was typed ahead, and the key it hands back is not echoed.
 */
extern "C" __attribute__((import_module("consola"), import_name("tecla")))
void consola_tecla();

namespace consola {

void
esperar_tecla()
{
	vaciar_salida();
	consola_tecla();
}

} // namespace consola
