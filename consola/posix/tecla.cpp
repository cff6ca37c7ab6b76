/*
 * The wait for one key at the end of a program: read straight from the
 * console, without echo and without waiting for Enter.  Keys typed
 * before the wait began are dropped, so that the rest of the last line
 * of input cannot end it.  With no console to read, there is nothing
 * to wait for.
 */

#include "consola.hpp"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace consola {

namespace {

/*
 * Signals that may end or stop the program while the terminal is in
 * the wait's mode.  Each puts the terminal back before it takes its
 * usual effect; a stop sets the wait's mode again once continued.
 */
constexpr int senales[] = { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP };
constexpr int nsenales = sizeof senales / sizeof senales[0];

int terminal = -1;
termios antes;
termios espera;
struct sigaction previas[nsenales];
struct sigaction propia;

extern "C" void
al_recibir(int senal)
{
	int guardado = errno;
	int i = 0;

	while (senales[i] != senal)
		i++;
	tcsetattr(terminal, TCSAFLUSH, &antes);
	sigaction(senal, &previas[i], nullptr);
	sigset_t conjunto;
	sigemptyset(&conjunto);
	sigaddset(&conjunto, senal);
	sigprocmask(SIG_UNBLOCK, &conjunto, nullptr);
	raise(senal);

	/* Back here only after a stop. */
	sigaction(senal, &propia, nullptr);
	tcsetattr(terminal, TCSAFLUSH, &espera);
	errno = guardado;
}

void
atrapar_senales()
{
	propia.sa_handler = al_recibir;
	sigfillset(&propia.sa_mask);
	propia.sa_flags = 0;
	for (int i = 0; i < nsenales; i++) {
		sigaction(senales[i], nullptr, &previas[i]);
		/* A signal ignored by whoever started us stays ignored. */
		if (previas[i].sa_handler != SIG_IGN)
			sigaction(senales[i], &propia, nullptr);
	}
}

/*
 * Puts the terminal back and the signals' previous handlers with it.
 * The signals are held meanwhile: a stop that came between the two
 * would have its handler set the wait's mode again on resuming, and
 * leave the terminal so once the program has ended.  One held here
 * takes its usual effect once released, on a terminal already put back.
 */
void
restaurar()
{
	sigset_t bloqueadas, previa;

	sigemptyset(&bloqueadas);
	for (int senal : senales)
		sigaddset(&bloqueadas, senal);
	sigprocmask(SIG_BLOCK, &bloqueadas, &previa);
	/* Flushing drops the rest of a key that sends several bytes. */
	tcsetattr(terminal, TCSAFLUSH, &antes);
	for (int i = 0; i < nsenales; i++)
		sigaction(senales[i], &previas[i], nullptr);
	sigprocmask(SIG_SETMASK, &previa, nullptr);
}

} // namespace

void
esperar_tecla()
{
	vaciar_salida();

	/* Standard input may be a file or a pipe; the person is at the tty. */
	terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (terminal < 0)
		return;
	if (tcgetattr(terminal, &antes) != 0) {
		close(terminal);
		return;
	}
	espera = antes;
	espera.c_lflag &= ~(ICANON | ECHO);
	espera.c_cc[VMIN] = 1;
	espera.c_cc[VTIME] = 0;

	atrapar_senales();
	if (tcsetattr(terminal, TCSAFLUSH, &espera) == 0) {
		char tecla;
		while (read(terminal, &tecla, 1) < 0 && errno == EINTR)
			continue;
	}
	restaurar();
	close(terminal);
}

} // namespace consola
