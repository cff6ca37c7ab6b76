/*
 * The wait for one key at the end of a program: read straight from the
 * console, without echo and without waiting for Enter.  Keys typed
 * before the wait began are dropped, so that the rest of the last line
 * of input cannot end it.  With no console to read, there is nothing
 * to wait for.
 *
 * The terminal is shared with the shell and its other jobs, so the wait
 * keeps readpassphrase(3)'s discipline: it changes the terminal only
 * while its process group is the terminal's foreground; its handlers
 * only note a signal, which ends the read; the terminal is put back
 * before anything else, once for each time it was changed, and only
 * then is the signal raised again, under the handler the program had.
 * A program stopped by Ctrl+Z, or by reading the terminal from the
 * background, starts the wait over when it is continued: a shell may
 * have changed the terminal meanwhile, and the wait's mode is set
 * afresh, in the foreground only.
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
 * The signals that end or stop the program at a terminal.  SIGTTIN and
 * SIGTTOU come to a process in the background that reads the terminal
 * or changes it.
 */
constexpr int senales[] = { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP,
	SIGTTIN, SIGTTOU };
constexpr int nsenales = sizeof senales / sizeof senales[0];

volatile std::sig_atomic_t recibidas[nsenales];

/*
 * The terminal as the wait found it, and whether it is still to be put
 * back: when that failed, for the program was moved to the background
 * meanwhile, the wait started over must not take its own mode for the
 * one to put back.
 */
termios antes;
bool pendiente;

extern "C" void
anotar(int senal)
{
	for (int i = 0; i < nsenales; i++)
		if (senales[i] == senal)
			recibidas[i] = 1;
}

/* A signal ignored by whoever started us stays ignored. */
void
atrapar(struct sigaction (&previas)[nsenales])
{
	struct sigaction propia = {};

	propia.sa_handler = anotar;
	sigemptyset(&propia.sa_mask);
	/* No SA_RESTART: a noted signal must end the read. */
	propia.sa_flags = 0;
	for (int i = 0; i < nsenales; i++) {
		recibidas[i] = 0;
		sigaction(senales[i], nullptr, &previas[i]);
		if (previas[i].sa_handler != SIG_IGN)
			sigaction(senales[i], &propia, nullptr);
	}
}

/* Whether senal was noted; with 0, whether any was. */
bool
recibida(int senal)
{
	for (int i = 0; i < nsenales; i++)
		if (recibidas[i] && (senal == 0 || senales[i] == senal))
			return true;
	return false;
}

/*
 * One attempt at the wait, from setting the mode to putting the
 * terminal back; true when it must start over, having been stopped.
 */
bool
esperar_una_vez(int terminal)
{
	struct sigaction previas[nsenales];

	atrapar(previas);
	if (!pendiente && tcgetattr(terminal, &antes) != 0) {
		for (int i = 0; i < nsenales; i++)
			sigaction(senales[i], &previas[i], nullptr);
		return false;
	}
	if (tcgetpgrp(terminal) == getpgrp()) {
		termios espera = antes;
		espera.c_lflag &= ~(ICANON | ECHO);
		espera.c_cc[VMIN] = 1;
		espera.c_cc[VTIME] = 0;
		/* A move to the background meanwhile fails it, noted. */
		if (tcsetattr(terminal, TCSAFLUSH, &espera) == 0)
			pendiente = true;
	}
	/* In the background the read stops the program, noted. */
	char tecla;
	while (!recibida(0) && read(terminal, &tecla, 1) < 0 &&
	    errno == EINTR)
		continue;
	/*
	 * Flushing drops the rest of a key that sends several bytes.  Put
	 * in the background since the mode was set, this fails, noted, and
	 * is done once the wait, started over, is in the foreground again.
	 */
	while (pendiente && !recibida(SIGTTOU)) {
		if (tcsetattr(terminal, TCSAFLUSH, &antes) == 0)
			pendiente = false;
		else if (errno != EINTR)
			break;
	}

	bool parada = false;
	for (int i = 0; i < nsenales; i++)
		sigaction(senales[i], &previas[i], nullptr);
	for (int i = 0; i < nsenales; i++) {
		if (!recibidas[i])
			continue;
		int senal = senales[i];
		parada |= senal == SIGTSTP || senal == SIGTTIN ||
		    senal == SIGTTOU;
		/* A stop returns here once the program is continued. */
		raise(senal);
	}
	return parada;
}

} // namespace

void
esperar_tecla()
{
	vaciar_salida();

	/* Standard input may be a file or a pipe; the person is at the tty. */
	int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (terminal < 0)
		return;
	while (esperar_una_vez(terminal))
		continue;
	close(terminal);
}

} // namespace consola
