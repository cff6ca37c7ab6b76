// The page: the program named by data-programa on <body>, else by
// ?programa=, else the first of the page's links, each of which names
// a program, in a terminal drawn by xterm.js.  window.pagina is what
// the tests reach the page by: terminal() gives the terminal in a
// promise, made at once if the page had not made it yet; teclado() is
// the text area that takes the keys.
//
// What the box shows is pantalla.js's, what goes to it salida.js's,
// what the person types entrada.js's, where the program is estado.js's
// (which also tells the tests in data-estado), the buttons and status
// below it mandos.js's; here the program is loaded and run.

import { Ejecucion } from "./ejecutar.js";
import { Entrada } from "./entrada.js";
import { Estado } from "./estado.js";
import { Linea } from "./linea.js";
import { Mandos } from "./mandos.js";
import { Pantalla } from "./pantalla.js";
import { Salida } from "./salida.js";

const PROGRAMAS = Array.from(document.querySelectorAll("nav a"),
    (a) => a.textContent);
// What the shell shows for a program ended by Ctrl+C (SIGINT).
const INTERRUMPIDO = 130;
const ROJO = "\x1b[31m";
const COLOR_NORMAL = "\x1b[39m";
// What ends the output of a run started again before the terminal had
// drawn all of it.
const CORTADO = "[Lo que faltaba por mostrar de la ejecución anterior se ha descartado.]";

const nombre = document.body.dataset.programa ??
    new URLSearchParams(location.search).get("programa") ?? PROGRAMAS[0];
const cuerpo = document.body;
const caja = document.getElementById("terminal");

// The program is fetched at once, while the terminal is made; an
// unknown name is reported by cargar.
const pedido = PROGRAMAS.includes(nombre) ? fetch(`${nombre}.wasm`) : null;
pedido?.catch(() => {});

const pantalla = new Pantalla(caja, {
	// The terminal may take the copy's place after a run has ended,
	// and be of another height: the end is placed again.
	hecha: () => {
		if (estado.acabado())
			mandos.mostrarFinal();
	},
	movido: () => mandos.alaVista(),
});

const estado = new Estado(cuerpo, pantalla.teclado);
const salida = new Salida(pantalla, caja, estado);
const linea = new Linea((texto) => salida.escribir(texto));
let ejecucion = null;
let modulo = null;

const mandos = new Mandos({
	pantalla, salida, estado,
	otraVez: () => {
		if (modulo !== null)
			empezar();
	},
	finDeEntrada: () => entrada.enviar("\x04"),
	detener: () => recibir("\x03"),
});

const entrada = new Entrada({
	caja, pantalla, linea, salida, estado,
	recibir,
	largo: (si) => mandos.largo(si),
});

pantalla.enfocar();

// The page's status, on the screen and said after what came before it.
function avisar(texto) {
	mandos.decir(texto);
	estado.avisado(texto);
	salida.avisar(texto);
}

// Tells the tests where the program is once the terminal has drawn
// what it wrote.
function marcar(que) {
	salida.dibujado(() => {
		estado.senalar(que);
		mandos.alaVista();
	});
}

// The programs write Windows-1252; each stream keeps its own decoder,
// for a character may come split across two writes.
function mostrar(prefijo, sufijo) {
	const decodificador = new TextDecoder("windows-1252");
	return (bytes) => {
		const texto = decodificador.decode(bytes, { stream: true });
		if (texto !== "") {
			salida.escribir(prefijo + texto + sufijo, texto);
			salida.anunciar(texto);
			estado.escrito(texto);
		}
	};
}

function acabar(que) {
	estado.poner(que);
	entrada.ponerTeclado("");
	mandos.acabado();
	marcar(que);
}

// Lines typed while the program worked are read at once.  A wait for a
// line while a paste still has lines to give is not a wait for the
// person either: the page says it waits once the paste is in.
function esperar(que) {
	entrada.pegado.reanudar();
	if (que === "linea" && linea.lista()) {
		salida.aplazar();
		seguir();
		return;
	}
	// What was put off is said now, with what came at the wait.
	salida.anunciar("");
	if (que !== "linea" || !entrada.pegado.pegandoAun())
		marcar(que);
}

// The run, if any, is left where it is: nothing more of it comes.
function soltar() {
	ejecucion?.parar();
	ejecucion = null;
}

// A program that traps (a fault of its own) ends here, with the reason.
function fallar(e) {
	soltar();
	avisar(`${nombre} falló: ${e.message}.`);
	acabar("error");
}

function terminar(codigo) {
	soltar();
	linea.descartar();
	if (codigo === INTERRUMPIDO)
		avisar(`${nombre} se interrumpió con Ctrl+C (estado ${codigo}).`);
	else
		avisar(`${nombre} terminó con el estado ${codigo}` +
		    (codigo === 0 ? " (sin errores)." : " (error)."));
	acabar("fin");
}

// A new run follows the earlier ones below a line with the program's
// name, as it would at a shell, and the earlier ones stay in the
// scrollback.  It starts at once, even in the middle of a run or of
// its output: what the terminal has not drawn of the earlier run is
// dropped, and a line says so, never mixed with the new run's.  Keys
// typed while the first run loads are kept for it.
function empezar() {
	// A program cut in the middle of its work may have had more to say.
	const cortada = estado.que === "trabajando";
	soltar();
	entrada.pegado.olvidar();
	const antes = estado.nuevaCorrida();
	if (antes > 0) {
		linea.descartar();
		entrada.ponerTeclado("");
		if (salida.nuevaCorrida() || cortada)
			salida.escribir(`${COLOR_NORMAL}\n${CORTADO}\n`);
		salida.escribir((salida.alPrincipio ? "" : "\n") + `\n── ${nombre} ──\n`);
	}
	mandos.empezado();
	estado.senalar("cargando");
	// Said with the program's first words, in the same update.  A run
	// started again says so first, with its number: Orca drops an
	// update the same as the last it took, as the earlier run's first
	// one may have been.
	const enMarcha = (antes > 0 ? `Empieza de nuevo (ejecución ${antes + 1}): ` : "") +
	    `${nombre} está en marcha.`;
	mandos.decir(enMarcha);
	estado.avisado(enMarcha);
	ejecucion = new Ejecucion(nombre, modulo, linea, estado, {
		inicio: () => salida.avisar(enMarcha),
		salida: mostrar("", ""),
		error: mostrar(ROJO, COLOR_NORMAL),
		espera: esperar,
		fin: terminar,
		falla: fallar,
	});
	try {
		ejecucion.iniciar();
	} catch (e) {
		fallar(e);
	}
}

function seguir() {
	try {
		ejecucion.seguir();
	} catch (e) {
		fallar(e);
	}
}

// Keys as a terminal sends them ("\r" for Enter, "\x7f" for Backspace,
// control characters for Ctrl and a letter) go to the line, or answer
// the key wait.  After the end they do nothing: only the page's button
// starts the program again, so that no key can push a finished run's
// text away unasked.
function recibir(datos) {
	if (datos === "")
		return;
	// A terminal keeps what is typed before its program reads.
	if (estado.que === "cargando")
		linea.recibir(datos);
	if (!estado.corriendo())
		return;
	pantalla.alFondo();
	if (estado.que === "tecla") {
		// Raw and unechoed: the first key is all that is wanted, and
		// Ctrl+C still ends the program, as at a terminal.
		entrada.ponerTeclado("");
		if (datos.startsWith("\x03"))
			terminar(INTERRUMPIDO);
		else
			seguir();
		return;
	}
	if (!linea.recibir(datos)) {
		terminar(INTERRUMPIDO);
		return;
	}
	if (estado.que === "linea" && linea.lista())
		seguir();
}

// A screen reader stops what it says at any key, the page's or not.
document.addEventListener("keydown", () => salida.cortar(), true);

// Back or forward to a page the browser kept whole: the run goes on
// where it was, with the keyboard in the terminal, not on the link
// that was followed, and given to it again, so that a screen reader
// says where the program is (the text area's description) and takes
// the keys.  What it says of the page comes in a region made anew.
//
// Firefox, though, shows a screen reader a page restored so as one in
// a tab not shown, and Orca says nothing of it, nor of the pages opened
// after it in that tab.  A lock held as long as the page lives keeps
// Firefox from keeping the page (Chromium and WebKit keep it all the
// same), whoever serves it: Back loads it afresh there, and its new run
// says where it is.  The lock is shared, so that it never waits on
// another page's.
navigator.locks?.request("programas", { mode: "shared" },
    () => new Promise(() => {})).catch(() => {});
window.addEventListener("pagehide", () => salida.cortar());
window.addEventListener("pageshow", (e) => {
	if (!e.persisted)
		return;
	salida.nuevaRegion();
	pantalla.enfocar(true);
});

// A program's link is ?programa= on the site's page, or a page of the
// program's own (adder.html, adder/), which has its link marked already.
for (const enlace of document.querySelectorAll("nav a")) {
	if (enlace.search === `?programa=${nombre}`)
		enlace.setAttribute("aria-current", "page");
}

window.pagina = Object.freeze({
	terminal: () => pantalla.hacer(),
	teclado: () => pantalla.teclado,
});

async function cargar() {
	if (!PROGRAMAS.includes(nombre)) {
		document.getElementById("titulo").textContent = "Programa desconocido";
		throw new Error(`no hay ningún programa llamado «${nombre}»`);
	}
	// A program's own page comes with its title and heading.
	if (cuerpo.dataset.programa === undefined) {
		document.title = `${nombre}: programas de consola`;
		document.getElementById("titulo").textContent = nombre;
	}
	const respuesta = await pedido;
	if (!respuesta.ok)
		throw new Error(`${respuesta.status} ${respuesta.statusText}`);
	// Not compileStreaming: it wants the server to send application/wasm,
	// and not every static server does.
	modulo = await WebAssembly.compile(await respuesta.arrayBuffer());
	empezar();
	// The terminal is made while the person reads the first question.
	pantalla.hacerLuego();
}

cargar().catch((e) => {
	avisar(`No se pudo cargar el programa: ${e.message}.`);
	estado.poner("error");
	estado.senalar("error");
});
