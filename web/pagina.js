// The page: the program named by ?programa= (adder when none is) in a
// terminal drawn by xterm.js.  The page tells where the program is in
// data-estado on <body> ("cargando", "linea", "tecla", "fin" or
// "error") once the terminal shows all that it wrote, and counts its
// waits in data-esperas; the terminal is window.terminal.

import { Terminal } from "./xterm/xterm.js";
import { Ejecucion } from "./ejecutar.js";
import { Linea } from "./linea.js";

const PROGRAMAS = ["adder", "evenodd", "gradestats"];
// What the shell shows for a program ended by Ctrl+C (SIGINT).
const INTERRUMPIDO = 130;
const ROJO = "\x1b[31m";
const COLOR_NORMAL = "\x1b[39m";

const nombre = document.body.dataset.programa ?? new URLSearchParams(location.search).get("programa") ?? "adder";
const cuerpo = document.body;
const aviso = document.getElementById("estado");
const otraVez = document.getElementById("otra-vez");

const terminal = new Terminal({
	cols: 80,
	rows: 24,
	convertEol: true,
	screenReaderMode: true,
	fontFamily: "monospace",
	scrollback: 5000,
	// A lighter red than xterm's own, readable on black.
	theme: { red: "#ff6e6e" },
});
window.terminal = terminal;
terminal.open(document.getElementById("terminal"));
// xterm names its input in English; a screen reader reads this name.
terminal.textarea.setAttribute("aria-label", "Entrada de la terminal");
terminal.focus();

let esperas = 0;

// Says where the program is once the terminal has drawn what it wrote.
function marcar(estado) {
	terminal.write("", () => {
		if (estado === "linea" || estado === "tecla")
			cuerpo.dataset.esperas = String(++esperas);
		cuerpo.dataset.estado = estado;
	});
}

// The programs write Windows-1252; each stream keeps its own decoder,
// for a character may come split across two writes.
function mostrar(prefijo, sufijo) {
	const decodificador = new TextDecoder("windows-1252");
	return (bytes) => {
		const texto = decodificador.decode(bytes, { stream: true });
		terminal.write(prefijo + texto + sufijo);
	};
}

const linea = new Linea((texto) => terminal.write(texto));
let ejecucion = null;
let modulo = null;

// The ending and the way to start again, below a terminal that may
// fill the screen, are scrolled into sight.
function acabar(estado) {
	otraVez.hidden = false;
	otraVez.scrollIntoView({ block: "nearest" });
	marcar(estado);
}

// A program that traps (a fault of its own) ends here, with the reason.
function fallar(e) {
	ejecucion = null;
	aviso.textContent = `${nombre} falló: ${e.message}.`;
	acabar("error");
}

function terminar(estado) {
	ejecucion = null;
	linea.descartar();
	if (estado === INTERRUMPIDO)
		aviso.textContent = `${nombre} se interrumpió con Ctrl+C (estado ${estado}).`;
	else
		aviso.textContent = `${nombre} terminó con el estado ${estado}` +
		    (estado === 0 ? " (sin errores)." : " (error).");
	acabar("fin");
}

function empezar() {
	terminal.reset();
	linea.descartar();
	otraVez.hidden = true;
	aviso.textContent = `${nombre} está en marcha.`;
	ejecucion = new Ejecucion(nombre, modulo, linea, {
		salida: mostrar("", ""),
		error: mostrar(ROJO, COLOR_NORMAL),
		espera: marcar,
		fin: terminar,
	});
	try {
		ejecucion.iniciar();
	} catch (e) {
		fallar(e);
	}
	terminal.focus();
}

function seguir() {
	try {
		ejecucion.seguir();
	} catch (e) {
		fallar(e);
	}
}

terminal.onData((datos) => {
	if (ejecucion === null) {
		if (modulo !== null && /[\r\n]/.test(datos))
			empezar();
		return;
	}
	if (ejecucion.esperando === "tecla") {
		// Raw and unechoed: the first key is all that is wanted, and
		// Ctrl+C still ends the program, as at a terminal.
		if (datos.startsWith("\x03")) {
			terminar(INTERRUMPIDO);
			return;
		}
		seguir();
		return;
	}
	if (!linea.recibir(datos)) {
		terminar(INTERRUMPIDO);
		return;
	}
	if (ejecucion.esperando === "linea" && linea.lista())
		seguir();
});

otraVez.addEventListener("click", empezar);

for (const enlace of document.querySelectorAll("nav a")) {
	if (enlace.search === `?programa=${nombre}`)
		enlace.setAttribute("aria-current", "page");
}

async function cargar() {
	if (!PROGRAMAS.includes(nombre)) {
		document.getElementById("titulo").textContent = "Programa desconocido";
		throw new Error(`no hay ningún programa llamado «${nombre}»`);
	}
	document.title = `${nombre}: programas de consola`;
	document.getElementById("titulo").textContent = nombre;
	const respuesta = await fetch(`${nombre}.wasm`);
	if (!respuesta.ok)
		throw new Error(`${respuesta.status} ${respuesta.statusText}`);
	// Not compileStreaming: it wants the server to send application/wasm,
	// and not every static server does.
	modulo = await WebAssembly.compile(await respuesta.arrayBuffer());
	empezar();
}

cargar().catch((e) => {
	aviso.textContent = `No se pudo cargar el programa: ${e.message}.`;
	cuerpo.dataset.estado = "error";
});
