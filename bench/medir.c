/*
 * medir IN OUT PROGRAM: runs PROGRAM with standard input from IN and
 * standard output to OUT, and prints its wall time and CPU time in
 * seconds, its peak resident memory and its anonymous resident memory
 * as it exits, both in KiB.
 *
 * The peak is the high-water mark of the program's own address space,
 * read as it exits; it counts the pages of the executable too, and how
 * many of those the kernel maps varies by a few from run to run.  The
 * anonymous memory is what the program allocated and still holds.  The kernel's own figure (ru_maxrss) would also
 * count the process as it was before its exec, which for a program this
 * small is more than the program itself.  Addresses are not randomized,
 * so that where the stack starts does not add or save a page.
 */
#define _GNU_SOURCE

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double
segundos(struct timeval t)
{
	return t.tv_sec + t.tv_usec / 1e6;
}

/* VmHWM and RssAnon of a process that is stopped at its exit, in KiB. */
static void
memoria(pid_t pid, long *pico, long *anonima)
{
	char ruta[64], linea[256];
	FILE *f;

	snprintf(ruta, sizeof ruta, "/proc/%d/status", (int)pid);
	if ((f = fopen(ruta, "r")) == NULL)
		return;
	while (fgets(linea, sizeof linea, f) != NULL) {
		if (strncmp(linea, "VmHWM:", 6) == 0)
			sscanf(linea + 6, "%ld", pico);
		if (strncmp(linea, "RssAnon:", 8) == 0)
			sscanf(linea + 8, "%ld", anonima);
	}
	fclose(f);
}

int
main(int argc, char *argv[])
{
	struct timespec t0, t1;
	struct rusage uso;
	long pico = -1, anonima = -1;
	int estado;
	pid_t pid;

	if (argc < 4) {
		fputs("usage: medir IN OUT PROGRAM [ARG...]\n", stderr);
		return 2;
	}
	clock_gettime(CLOCK_MONOTONIC, &t0);
	pid = fork();
	if (pid < 0) {
		perror("fork");
		return 2;
	}
	if (pid == 0) {
		int in = open(argv[1], O_RDONLY);
		int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
			_exit(126);
		personality(ADDR_NO_RANDOMIZE);
		ptrace(PTRACE_TRACEME, 0, NULL, NULL);
		execv(argv[3], argv + 3);
		_exit(127);
	}

	/* Stopped after the exec; stopped again as it exits. */
	if (waitpid(pid, &estado, 0) < 0 || !WIFSTOPPED(estado)) {
		fputs("medir: the program did not start\n", stderr);
		return 2;
	}
	ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)PTRACE_O_TRACEEXIT);
	ptrace(PTRACE_CONT, pid, NULL, NULL);
	for (;;) {
		if (wait4(pid, &estado, 0, &uso) < 0) {
			perror("wait4");
			return 2;
		}
		if (!WIFSTOPPED(estado))
			break;
		if (estado >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
			memoria(pid, &pico, &anonima);
			ptrace(PTRACE_CONT, pid, NULL, NULL);
		} else {
			ptrace(PTRACE_CONT, pid, NULL,
			    (void *)(long)WSTOPSIG(estado));
		}
	}
	clock_gettime(CLOCK_MONOTONIC, &t1);
	printf("%.9f %.6f %ld %ld\n",
	    (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9,
	    segundos(uso.ru_utime) + segundos(uso.ru_stime), pico, anonima);
	return WIFEXITED(estado) ? WEXITSTATUS(estado) : 125;
}
