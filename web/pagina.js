// The page: the program named by data-programa on <body>, else by
// ?programa=, else the first of the page's links, each of which names
// a program, in a terminal drawn by xterm.js.  The page tells where
// the program is in data-estado on <body> ("cargando", "linea",
// "tecla", "fin" or "error") once the terminal shows all that it
// wrote, and counts its waits in data-esperas; the terminal is
// window.terminal.

import { Terminal } from "./xterm/xterm.js";
import { Ejecucion } from "./ejecutar.js";
import { Linea } from "./linea.js";

const PROGRAMAS = Array.from(document.querySelectorAll("nav a"),
    (a) => a.textContent);
// What the shell shows for a program ended by Ctrl+C (SIGINT).
const INTERRUMPIDO = 130;
const ROJO = "\x1b[31m";
const COLOR_NORMAL = "\x1b[39m";
const COLUMNAS = 80;
const FILAS = 24;
// Letter sizes in CSS pixels: the usual one, and the least that stays
// legible on a phone; a screen too narrow for 80 columns at that gets
// fewer columns, and long lines wrap, as at a narrow terminal.
const LETRA = 15;
const LETRA_MINIMA = 12;
// xterm draws its scroll bar over the right edge of its box; the box
// is kept this much wider than the text so that the bar is beside it.
const BARRA = 14;

const nombre = document.body.dataset.programa ??
    new URLSearchParams(location.search).get("programa") ?? PROGRAMAS[0];
const cuerpo = document.body;
const caja = document.getElementById("terminal");
const aviso = document.getElementById("estado");
const otraVez = document.getElementById("otra-vez");
const finDeEntrada = document.getElementById("fin-entrada");
const detener = document.getElementById("detener");

const terminal = new Terminal({
	cols: COLUMNAS,
	rows: FILAS,
	convertEol: true,
	screenReaderMode: true,
	fontFamily: "monospace",
	fontSize: LETRA,
	scrollback: 5000,
	// A lighter red than xterm's own, readable on black.
	theme: { red: "#ff6e6e" },
});
window.terminal = terminal;
terminal.open(caja);
const teclado = terminal.textarea;
// xterm names its input in English; a screen reader reads this name.
teclado.setAttribute("aria-label", "Entrada de la terminal");
// A phone's keyboard must not change what the person typed.
teclado.setAttribute("autocorrect", "off");
teclado.setAttribute("autocapitalize", "off");
teclado.setAttribute("autocomplete", "off");
teclado.spellcheck = false;

// The width of one letter of the terminal's font at a size.
function anchoDeLetra(tamano) {
	const muestra = document.createElement("span");
	muestra.style.cssText = "position:absolute;visibility:hidden;" +
	    `white-space:pre;font-family:monospace;font-size:${tamano}px`;
	muestra.textContent = "W".repeat(40);
	document.body.append(muestra);
	const ancho = muestra.getBoundingClientRect().width / 40;
	muestra.remove();
	return ancho;
}

// As many columns as the box holds, up to 80, at the largest size that
// fits them; the rows stay.  xterm rewraps what it holds.
function ajustar() {
	const estilo = getComputedStyle(caja);
	const libre = caja.clientWidth - parseFloat(estilo.paddingLeft) -
	    parseFloat(estilo.paddingRight) - BARRA;
	let tamano = LETRA;
	while (tamano > LETRA_MINIMA && COLUMNAS * anchoDeLetra(tamano) > libre)
		tamano--;
	// A pixel to spare, for the browser rounds the letters' positions.
	const columnas = Math.max(1, Math.min(COLUMNAS,
	    Math.floor((libre - 1) / anchoDeLetra(tamano))));
	if (terminal.options.fontSize !== tamano)
		terminal.options.fontSize = tamano;
	if (terminal.cols !== columnas)
		terminal.resize(columnas, FILAS);
}
ajustar();
new ResizeObserver(ajustar).observe(caja);
terminal.focus();

// With a phone's keyboard open, the line being typed is kept in the
// part of the page that still shows.  xterm keeps its text area on the
// cursor.
function alaVista() {
	if (document.activeElement === teclado)
		teclado.scrollIntoView({ block: "nearest" });
}
window.visualViewport?.addEventListener("resize", alaVista);

let esperas = 0;

let corridas = 0;

// Runs f once the terminal has drawn what was written before, unless
// the program has been started again meanwhile: what an earlier run
// left to do is not done for the new one.
function dibujado(f) {
	const corrida = corridas;
	terminal.write("", () => {
		if (corrida === corridas)
			f();
	});
}

// Says where the program is once the terminal has drawn what it wrote.
function marcar(estado) {
	dibujado(() => {
		if (estado === "linea" || estado === "tecla")
			cuerpo.dataset.esperas = String(++esperas);
		cuerpo.dataset.estado = estado;
		alaVista();
	});
}

// Whether the terminal's cursor is at the start of a line, so that a
// new run starts on a line of its own.
let alPrincipio = true;

// What is shown of texto, without its colours, tells where the cursor is.
function escribir(texto, visto = texto) {
	if (visto !== "")
		alPrincipio = visto.endsWith("\n");
	terminal.write(texto);
}

// The programs write Windows-1252; each stream keeps its own decoder,
// for a character may come split across two writes.
function mostrar(prefijo, sufijo) {
	const decodificador = new TextDecoder("windows-1252");
	return (bytes) => {
		const texto = decodificador.decode(bytes, { stream: true });
		if (texto !== "")
			escribir(prefijo + texto + sufijo, texto);
	};
}

const linea = new Linea(escribir);
let ejecucion = null;
let modulo = null;

// The text area holds the line being typed, and nothing else.
function igualarTeclado() {
	if (teclado.value !== linea.texto())
		teclado.value = linea.texto();
}

// Rows of the end of a run kept in sight above the cursor.
const ULTIMAS = 3;

// The ending and the way to start again, below a terminal that may
// fill the screen, show once the terminal has drawn the end, and are
// scrolled into sight; where the screen is too short for both, the
// program's last lines come first.
function acabar(estado) {
	teclado.value = "";
	finDeEntrada.disabled = true;
	detener.disabled = true;
	dibujado(() => {
		otraVez.style.visibility = "visible";
		otraVez.scrollIntoView({ block: "nearest" });
		const cursor = teclado.getBoundingClientRect();
		const arriba = cursor.top - ULTIMAS * cursor.height -
		    (window.visualViewport?.offsetTop ?? 0);
		if (arriba < 0)
			window.scrollBy(0, arriba);
	});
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

// A new run follows the earlier ones below a line with the program's
// name, as it would at a shell, and the earlier ones stay in the
// scrollback.  An earlier run has ended before this can be called,
// and all it wrote is already in xterm's queue: it is drawn before the
// new run's text, never after.
function empezar() {
	ejecucion = null;
	linea.descartar();
	teclado.value = "";
	if (corridas++ > 0)
		escribir((alPrincipio ? "" : "\n") + `\n── ${nombre} ──\n`);
	otraVez.style.visibility = "hidden";
	finDeEntrada.disabled = false;
	detener.disabled = false;
	cuerpo.dataset.estado = "cargando";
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
	if (ejecucion === null || datos === "")
		return;
	terminal.scrollToBottom();
	if (ejecucion.esperando === "tecla") {
		// Raw and unechoed: the first key is all that is wanted, and
		// Ctrl+C still ends the program, as at a terminal.
		teclado.value = "";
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
	if (ejecucion.esperando === "linea" && linea.lista())
		seguir();
}

// Phone keyboards, dictation, emoji panels, autocorrect and input
// methods put text in xterm's text area in ways xterm does not all
// follow (text with no key event, compositions that are changed or
// undone, keys that all say 229); each would need a case of its own.
// Instead the text area is kept holding the line being typed, and
// whatever any of them leaves there is taken as the new line: what
// differs from the line is erased and typed again, so the line is
// always what the person sees.  Only keys that are not text (Enter,
// Ctrl and a letter) are read from key events.  xterm sees none of
// these events: the page's listeners run first, as the terminal's box
// holds its text area, and stop them.
// A line break that a keyboard puts in the text area is Enter to the
// line discipline.
function igualar() {
	const antes = Array.from(linea.texto());
	const ahora = Array.from(teclado.value);
	let comun = 0;
	while (comun < antes.length && comun < ahora.length &&
	    antes[comun] === ahora[comun])
		comun++;
	recibir("\x7f".repeat(antes.length - comun) +
	    ahora.slice(comun).join(""));
}

// What a key that is not text sends, or null.
function control(e) {
	if (e.key === "Enter")
		return "\r";
	if (e.ctrlKey && !e.altKey && !e.metaKey && /^[a-z]$/i.test(e.key))
		return String.fromCharCode(e.key.toUpperCase().charCodeAt(0) - 64);
	return null;
}

const EDICION = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown",
    "Home", "End", "Delete", "Insert", "Escape"]);

function copiar() {
	const seleccion = terminal.getSelection();
	if (seleccion !== "")
		navigator.clipboard?.writeText(seleccion).catch(() => {});
}

function tecla(e) {
	e.stopPropagation();
	if (e.isComposing || e.keyCode === 229 || e.key === "Tab")
		return;
	// xterm fills the text area with the selection for its menu's
	// Copy; the next key finds the line there again.
	if (!e.ctrlKey && !e.altKey && !e.metaKey)
		igualarTeclado();
	const k = e.key.toLowerCase();
	if (e.ctrlKey && e.shiftKey && k === "c") {
		e.preventDefault();
		copiar();
		return;
	}
	// Ctrl+V and Ctrl+Shift+V are the browser's paste.
	if (e.ctrlKey && k === "v")
		return;
	if (e.key === "PageUp" || e.key === "PageDown") {
		e.preventDefault();
		terminal.scrollPages(e.key === "PageUp" ? -1 : 1);
		return;
	}
	const datos = control(e);
	if (ejecucion?.esperando === "tecla" && !["Shift", "Control", "Alt",
	    "Meta", "AltGraph", "CapsLock"].includes(e.key)) {
		e.preventDefault();
		recibir(datos ?? e.key);
	} else if (datos !== null) {
		e.preventDefault();
		igualar();
		recibir(datos);
		igualarTeclado();
	} else if (EDICION.has(e.key)) {
		// The line is edited at its end only, as in a terminal.
		e.preventDefault();
	}
}

function escrito(e) {
	e.stopPropagation();
	if (e.target !== teclado)
		return;
	igualar();
	if (!e.isComposing)
		igualarTeclado();
}

function quieto(e) {
	e.stopPropagation();
}

caja.addEventListener("keydown", tecla, true);
caja.addEventListener("keypress", quieto, true);
caja.addEventListener("keyup", quieto, true);
caja.addEventListener("input", escrito, true);
caja.addEventListener("compositionstart", quieto, true);
caja.addEventListener("compositionupdate", quieto, true);
caja.addEventListener("compositionend", escrito, true);
// A paste is left to the browser, which puts the text in the text area
// (its line breaks as "\n"); the input event that follows hands it over
// as any other text.  Preventing it would tell password managers and
// checkers such as Lighthouse that the page refuses pastes.
caja.addEventListener("paste", quieto, true);

// A tap on the terminal answers the key wait, as a phone has no key
// to spare for it.
caja.addEventListener("click", (e) => {
	if (e.pointerType === "touch" && ejecucion?.esperando === "tecla")
		recibir(" ");
});

// A finger dragged on the terminal scrolls through its earlier lines;
// once they end, the page scrolls.
let dedo = null;
caja.addEventListener("touchstart", (e) => {
	dedo = e.touches.length === 1 ? e.touches[0].clientY : null;
}, { passive: true });
caja.addEventListener("touchmove", (e) => {
	if (dedo === null)
		return;
	const alto = caja.querySelector(".xterm-screen").clientHeight / terminal.rows;
	const recorrido = dedo - e.touches[0].clientY;
	const b = terminal.buffer.active;
	// The page scrolls only where the terminal can go no further; the
	// browser decides that at the first move, shorter than a row.
	if (recorrido > 0 ? b.viewportY >= b.baseY : b.viewportY <= 0)
		return;
	e.preventDefault();
	const lineas = Math.trunc(recorrido / alto);
	if (lineas !== 0) {
		terminal.scrollLines(lineas);
		dedo -= lineas * alto;
	}
}, { passive: false });

// The page's buttons leave the keyboard in the terminal: a press does
// not take the focus (and so does not close a phone's keyboard), and a
// click gives it back.
function boton(elemento, accion) {
	elemento.addEventListener("pointerdown", (e) => e.preventDefault());
	elemento.addEventListener("click", () => {
		accion();
		terminal.focus();
	});
}

// Once the restart has hidden its button, the second click of a double
// click lands where it was, and would take the focus from the terminal.
otraVez.parentElement.addEventListener("mousedown", (e) => e.preventDefault());

boton(otraVez, () => {
	if (ejecucion === null && modulo !== null)
		empezar();
});
boton(finDeEntrada, () => {
	igualar();
	recibir("\x04");
	igualarTeclado();
});
boton(detener, () => recibir("\x03"));

// A program's link is ?programa= on the site's page, or a page of the
// program's own (adder.html, adder/).
// A program's own page has its link marked already.
for (const enlace of document.querySelectorAll("nav a")) {
	if (enlace.search === `?programa=${nombre}`)
		enlace.setAttribute("aria-current", "page");
}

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
