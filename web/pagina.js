// The page: the program named by data-programa on <body>, else by
// ?programa=, else the first of the page's links, each of which names
// a program, in a terminal drawn by xterm.js.  The page tells where
// the program is in data-estado on <body> ("cargando", "linea",
// "tecla", "fin" or "error") once the terminal shows all that it
// wrote, and counts its waits in data-esperas; the terminal is
// window.terminal, made when asked for if it is not yet.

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

// The program is fetched at once, while the terminal is made; an
// unknown name is reported by cargar.
const pedido = PROGRAMAS.includes(nombre) ? fetch(`${nombre}.wasm`) : null;
pedido?.catch(() => {});

// The widths of one letter of the terminal's font at each size it may
// take, measured together: the page is laid out once for all of them.
function anchosDeLetra() {
	const muestras = [];
	for (let tamano = LETRA; tamano >= LETRA_MINIMA; tamano--) {
		const muestra = document.createElement("span");
		muestra.style.cssText = "position:absolute;visibility:hidden;" +
		    `white-space:pre;font-family:monospace;font-size:${tamano}px`;
		muestra.textContent = "W".repeat(40);
		muestras.push(muestra);
	}
	document.body.append(...muestras);
	const anchos = new Map(muestras.map((muestra, i) =>
	    [LETRA - i, muestra.getBoundingClientRect().width / 40]));
	for (const muestra of muestras)
		muestra.remove();
	return anchos;
}

// As many columns as the box holds, up to 80, at the largest size that
// fits them; the rows stay.
function medida() {
	const estilo = getComputedStyle(caja);
	const libre = caja.clientWidth - parseFloat(estilo.paddingLeft) -
	    parseFloat(estilo.paddingRight) - BARRA;
	const anchos = anchosDeLetra();
	let tamano = LETRA;
	while (tamano > LETRA_MINIMA && COLUMNAS * anchos.get(tamano) > libre)
		tamano--;
	const ancho = anchos.get(tamano);
	// A pixel to spare, for the browser rounds the letters' positions.
	const columnas = Math.max(1, Math.min(COLUMNAS,
	    Math.floor((libre - 1) / ancho)));
	return { tamano, columnas, ancho };
}

// Until the person first reaches for it, the terminal is a plain copy
// of what the program wrote: making xterm's terminal takes long on a
// slow phone (hundreds of milliseconds, in tasks that cannot be cut),
// and a program shows its first question without it.  A key, a tap,
// a paste or a composition in the box, or a button of the page, makes
// it at once, before the event goes on; the text area then in focus is
// xterm's, which the rest of the key goes to.  The copy keeps the
// terminal's size, letters and colours, so that nothing moves.
let terminal = null;
let teclado = document.createElement("textarea");
teclado.className = "teclado-previo";

function prepararTeclado() {
	// xterm names its input in English; a screen reader reads this name.
	teclado.setAttribute("aria-label", "Entrada de la terminal");
	// A phone's keyboard must not change what the person typed.
	teclado.setAttribute("autocorrect", "off");
	teclado.setAttribute("autocapitalize", "off");
	teclado.setAttribute("autocomplete", "off");
	teclado.spellcheck = false;
}
prepararTeclado();

const copia = document.createElement("pre");
copia.className = "copia";
let escritoAntes = "";
let copiado = "";

function medirCopia({ tamano, columnas, ancho }) {
	copia.style.fontSize = `${tamano}px`;
	copia.style.width = `${columnas * ancho}px`;
}
// What the copy shows of the program's output: its text, without the
// colour sequences, which only standard error's text carries, and the
// cursor after it.  Its nodes are made anew each time, as xterm makes
// its rows: what moves is not the text that was there, for a screen's
// text that moves is a jump to the eye and to the layout's metrics.
function copiarSalida(texto) {
	escritoAntes += texto;
	copiado += texto.replace(/\x1b\[[0-9;]*m/g, "").replace(/\r/g, "");
	const cursor = document.createElement("span");
	cursor.className = "cursor";
	cursor.textContent = " ";
	copia.replaceChildren(copiado, cursor);
}

medirCopia(medida());
caja.append(copia, teclado);
copiarSalida("");

// xterm's terminal, made once: at the size the box gives it, with what
// the copy showed written in it, and its rows for screen readers.
function construir() {
	if (terminal !== null)
		return terminal;
	const enfocado = document.activeElement === teclado;
	const { tamano, columnas } = medida();
	terminal = new Terminal({
		cols: columnas,
		rows: FILAS,
		convertEol: true,
		screenReaderMode: true,
		fontFamily: "monospace",
		fontSize: tamano,
		scrollback: 5000,
		// A lighter red than xterm's own, readable on black.
		theme: { red: "#ff6e6e" },
	});
	copia.remove();
	teclado.remove();
	terminal.open(caja);
	teclado = terminal.textarea;
	prepararTeclado();
	// xterm's own announcements stop for good after 20 lines unless
	// xterm sees a key, which the page takes first, say so in English,
	// and keep the whole dialogue in the tree once more: the page
	// announces the programs' output itself (anunciar).
	caja.querySelector(".live-region")?.remove();
	terminal.write(escritoAntes);
	escritoAntes = "";
	if (enfocado)
		terminal.focus();
	return terminal;
}

// The terminal's focus, on the copy's text area until it is made.
function enfocar() {
	if (terminal === null)
		teclado.focus();
	else
		terminal.focus();
}

for (const tipo of ["keydown", "pointerdown", "touchstart", "paste",
    "compositionstart"]) {
	caja.addEventListener(tipo, construir, { capture: true, passive: true });
}

Object.defineProperty(window, "terminal", { get: construir });

// The page announces what the programs write in a region of its own
// that holds only what came since the last announcement.
const lector = document.createElement("div");
lector.className = "solo-lector";
lector.setAttribute("aria-live", "polite");
caja.after(lector);

// xterm rewraps what it holds.
function ajustar() {
	const actual = medida();
	if (terminal === null) {
		medirCopia(actual);
		return;
	}
	if (terminal.options.fontSize !== actual.tamano)
		terminal.options.fontSize = actual.tamano;
	if (terminal.cols !== actual.columnas)
		terminal.resize(actual.columnas, FILAS);
}
new ResizeObserver(ajustar).observe(caja);
enfocar();

// With a phone's keyboard open, the line being typed is kept in the
// part of the page that still shows.  xterm keeps its text area on the
// cursor.
function alaVista() {
	if (document.activeElement !== teclado)
		return;
	teclado.scrollIntoView({ block: "nearest" });
	// The phone's keys, kept at the foot of the screen, may cover it.
	const tapado = teclado.getBoundingClientRect().bottom -
	    finDeEntrada.parentElement.getBoundingClientRect().top;
	if (tapado > 0 && getComputedStyle(finDeEntrada.parentElement).position === "sticky")
		window.scrollBy(0, tapado);
}
window.visualViewport?.addEventListener("resize", alaVista);

let esperas = 0;

let corridas = 0;

// What goes to the terminal waits here, text and the functions to run
// once the text before them is drawn, from the one at primeraSalida.
// The terminal is handed a piece at a time, the next once it has drawn
// the last: a flood of output leaves the page free between pieces, and
// what is not yet drawn can still be dropped (a new run).
const salida = [];
let primeraSalida = 0;
let bombeando = false;
const PIEZA_SALIDA = 8192;

function bombear() {
	bombeando = true;
	let pieza = "";
	while (primeraSalida < salida.length && pieza.length < PIEZA_SALIDA) {
		const x = salida[primeraSalida];
		if (typeof x === "function") {
			if (pieza !== "")
				break;
			salida[primeraSalida++] = null;
			x();
			continue;
		}
		const cabe = PIEZA_SALIDA - pieza.length;
		if (x.length > cabe) {
			// xterm's parser takes a sequence or a character split
			// across two writes.
			pieza += x.slice(0, cabe);
			salida[primeraSalida] = x.slice(cabe);
			break;
		}
		pieza += x;
		salida[primeraSalida++] = null;
	}
	if (primeraSalida === salida.length) {
		salida.length = 0;
		primeraSalida = 0;
	}
	if (pieza === "") {
		bombeando = false;
		return;
	}
	if (terminal === null) {
		copiarSalida(pieza);
		setTimeout(bombear);
	} else {
		terminal.write(pieza, bombear);
	}
}

function poner(x) {
	salida.push(x);
	if (!bombeando)
		bombear();
}

// Drops what is not drawn yet; whether any text was.
function descartarSalida() {
	let habia = false;
	for (let i = primeraSalida; i < salida.length; i++)
		habia ||= typeof salida[i] === "string" && salida[i] !== "";
	salida.length = 0;
	primeraSalida = 0;
	return habia;
}

// Runs f once the terminal has drawn what was written before, unless
// the program has been started again meanwhile: what an earlier run
// left to do is not done for the new one.
function dibujado(f) {
	const corrida = corridas;
	poner(() => {
		if (corrida === corridas)
			f();
	});
}

// What the programs write is announced once it is drawn, all that came
// since the last announcement at once; the region is emptied as the
// person types, as the answer is the person's own.
let porAnunciar = "";
let anunciando = false;

function anunciarYa() {
	anunciando = false;
	if (porAnunciar !== "") {
		lector.textContent = porAnunciar;
		porAnunciar = "";
	}
}

function anunciar(texto) {
	porAnunciar += texto;
	if (!anunciando) {
		anunciando = true;
		poner(anunciarYa);
	}
}

function callarLector() {
	if (lector.firstChild !== null)
		lector.textContent = "";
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
	poner(texto);
}

// The programs write Windows-1252; each stream keeps its own decoder,
// for a character may come split across two writes.
function mostrar(prefijo, sufijo) {
	const decodificador = new TextDecoder("windows-1252");
	return (bytes) => {
		const texto = decodificador.decode(bytes, { stream: true });
		if (texto !== "") {
			escribir(prefijo + texto + sufijo, texto);
			anunciar(texto);
		}
	};
}

const linea = new Linea(escribir);
let ejecucion = null;
let modulo = null;

// The text area holds the end of the line being typed, and nothing
// else: enough for a keyboard's corrections and a composition, and
// never a pasted megabyte, which would make every key after it slow.
const FINAL = 256;

function final(texto) {
	if (texto.length <= FINAL)
		return texto;
	const resto = texto.slice(-FINAL);
	// Not half of a character of two UTF-16 units.
	return /^[\uDC00-\uDFFF]/.test(resto) ? resto.slice(1) : resto;
}

// What the page last put in the text area, or found there: what a
// keyboard does to it since is what the person typed.
let puesto = "";

function ponerTeclado(texto) {
	if (teclado.value !== texto)
		teclado.value = texto;
	puesto = texto;
}

function igualarTeclado() {
	ponerTeclado(final(linea.texto()));
}

// Rows of the end of a run kept in sight above the cursor.
const ULTIMAS = 3;

// The ending and the way to start again, below a terminal that may
// fill the screen, show once the terminal has drawn the end, and are
// scrolled into sight, with the program's last line and as many rows
// above it as the screen has room for.  Where it has no room for both
// the last line and the button, the program's last lines come first.
// The phone's keys, of no use until the next run, make room, and so
// does a phone's keyboard: the text area lets it go, which gives the
// screen back, and the end is placed again on what the screen then
// shows.
function acabar(estado) {
	ponerTeclado("");
	finDeEntrada.disabled = true;
	detener.disabled = true;
	dibujado(() => {
		finDeEntrada.parentElement.hidden = true;
		otraVez.style.visibility = "visible";
		if (document.activeElement === teclado && tactil.matches)
			teclado.blur();
		mostrarFinal();
	});
	marcar(estado);
}

const tactil = matchMedia("(pointer: coarse)");

function mostrarFinal() {
	otraVez.scrollIntoView({ block: "nearest" });
	// A run that ended before anyone reached for the terminal shows its
	// end in the copy.
	if (terminal === null)
		return;
	const vista = window.visualViewport;
	const cima = vista?.offsetTop ?? 0;
	// Where the drawn rows are; the text area's own box follows its
	// letter size, not the rows'.
	const pantalla = caja.querySelector(".xterm-screen");
	const fila = pantalla.clientHeight / terminal.rows;
	const oculto = cima - pantalla.getBoundingClientRect().top;
	const cursor = terminal.buffer.active.cursorY * fila - oculto;
	const ultima = cursor - (alPrincipio ? fila : 0);
	const sobra = (vista?.height ?? window.innerHeight) + cima -
	    otraVez.getBoundingClientRect().bottom;
	if (ultima < -sobra)
		window.scrollBy(0, cursor - ULTIMAS * fila);
	else if (oculto > 0)
		window.scrollBy(0, -Math.min(oculto, sobra));
}

window.visualViewport?.addEventListener("resize", () => {
	if (cuerpo.dataset.estado === "fin" || cuerpo.dataset.estado === "error")
		mostrarFinal();
});

// A wait for a line while a paste still has lines to give is not a
// wait for the person: the page says it waits once the paste is in.
function esperar(que) {
	if (que !== "linea" || pegadoDesde >= pegado.length)
		marcar(que);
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

// What ends the output of a run started again before the terminal had
// drawn all of it.
const CORTADO = "[Lo que faltaba por mostrar de la ejecución anterior se ha descartado.]";

// A new run follows the earlier ones below a line with the program's
// name, as it would at a shell, and the earlier ones stay in the
// scrollback.  It starts at once, even in the middle of a run or of
// its output: what the terminal has not drawn of the earlier run is
// dropped, and a line says so, never mixed with the new run's.  Keys
// typed while the first run loads are kept for it.
function empezar() {
	ejecucion = null;
	pegado = "";
	pegadoDesde = 0;
	pegando = false;
	if (corridas++ > 0) {
		linea.descartar();
		ponerTeclado("");
		porAnunciar = "";
		if (descartarSalida())
			escribir(`${COLOR_NORMAL}\n${CORTADO}\n`);
		anunciando = false;
		escribir((alPrincipio ? "" : "\n") + `\n── ${nombre} ──\n`);
	}
	otraVez.style.visibility = "hidden";
	finDeEntrada.parentElement.hidden = false;
	finDeEntrada.disabled = false;
	detener.disabled = false;
	cuerpo.dataset.estado = "cargando";
	aviso.textContent = `${nombre} está en marcha.`;
	ejecucion = new Ejecucion(nombre, modulo, linea, {
		salida: mostrar("", ""),
		error: mostrar(ROJO, COLOR_NORMAL),
		espera: esperar,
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
	if (datos === "")
		return;
	if (ejecucion === null) {
		// A terminal keeps what is typed before its program reads.
		if (corridas === 0 && cuerpo.dataset.estado === "cargando")
			linea.recibir(datos);
		return;
	}
	terminal?.scrollToBottom();
	if (ejecucion.esperando === "tecla") {
		// Raw and unechoed: the first key is all that is wanted, and
		// Ctrl+C still ends the program, as at a terminal.
		ponerTeclado("");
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

// A paste waits here, from pegadoDesde, and goes to the line a piece at
// a time, the next once the terminal has drawn what the last one made
// the program write: a paste of a megabyte neither holds the page in
// one long task nor fills the text area.  A key wait drops the rest,
// as it drops any keys typed ahead; so do the end and Ctrl+C.
let pegado = "";
let pegadoDesde = 0;
let pegando = false;
const PIEZA_PEGADA = 2048;

function alimentar() {
	pegando = false;
	const seguidas = pegadoDesde > 0;
	if (pegadoDesde >= pegado.length || (ejecucion === null &&
	    corridas > 0) || (seguidas && ejecucion?.esperando === "tecla")) {
		pegado = "";
		pegadoDesde = 0;
		if (seguidas && ejecucion !== null)
			otraVez.style.visibility = "hidden";
		return;
	}
	// A piece ends at the end of a line where it can: a line split in
	// two would show its first part echoed before the answers to the
	// lines above it.
	let fin = Math.min(pegado.length, pegadoDesde + PIEZA_PEGADA);
	const corte = fin < pegado.length ? pegado.lastIndexOf("\n", fin - 1) : -1;
	if (corte >= pegadoDesde)
		fin = corte + 1;
	else if (fin < pegado.length && /[\uD800-\uDBFF]/.test(pegado[fin - 1]))
		fin--;
	const pieza = pegado.slice(pegadoDesde, fin);
	pegadoDesde = fin;
	igualar();
	recibir(pieza);
	igualarTeclado();
	if (pegadoDesde < pegado.length) {
		pegando = true;
		// A long paste can be left for a new run.
		otraVez.style.visibility = "visible";
		dibujado(() => setTimeout(alimentar));
	} else {
		alimentar();
	}
}

// The text goes to the line as typed, its line breaks Enter; the
// browser does not put it in the text area.
function pegar(e) {
	e.stopPropagation();
	const texto = e.clipboardData?.getData("text/plain") ?? "";
	if (texto === "")
		return;
	e.preventDefault();
	pegado = pegado.slice(pegadoDesde) + texto.replace(/\r\n?/g, "\n");
	pegadoDesde = 0;
	if (!pegando)
		alimentar();
}

// Phone keyboards, dictation, emoji panels, autocorrect and input
// methods put text in xterm's text area in ways xterm does not all
// follow (text with no key event, compositions that are changed or
// undone, keys that all say 229); each would need a case of its own.
// Instead the text area is kept holding the end of the line being typed, and
// whatever any of them leaves there is taken as the new line: what
// differs from the line is erased and typed again, so the line is
// always what the person sees.  Only keys that are not text (Enter,
// Ctrl and a letter) are read from key events.  xterm sees none of
// these events: the page's listeners run first, as the terminal's box
// holds its text area, and stop them.
// A line break that a keyboard puts in the text area is Enter to the
// line discipline.
function igualar() {
	const antes = puesto;
	const ahora = teclado.value;
	puesto = ahora;
	if (ahora.startsWith(antes)) {
		recibir(ahora.slice(antes.length));
		return;
	}
	let comun = 0;
	while (comun < antes.length && comun < ahora.length &&
	    antes[comun] === ahora[comun])
		comun++;
	// Not in the middle of a character of two UTF-16 units.
	if (comun > 0 && /[\uDC00-\uDFFF]/.test(antes[comun]))
		comun--;
	recibir("\x7f".repeat(Array.from(antes.slice(comun)).length) +
	    ahora.slice(comun));
}

// What a key that is not text sends, or null.
function control(e) {
	if (e.key === "Enter")
		return "\r";
	if (e.ctrlKey && !e.altKey && !e.metaKey && /^[a-z]$/i.test(e.key))
		return String.fromCharCode(e.key.toUpperCase().charCodeAt(0) - 64);
	return null;
}

// The browser's own: find, the address bar, print, save, reload.
const NAVEGADOR = new Set(["f", "l", "p", "s", "r"]);

const EDICION = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown",
    "Home", "End", "Delete", "Insert", "Escape"]);

function copiar() {
	const seleccion = terminal.getSelection();
	if (seleccion !== "")
		navigator.clipboard?.writeText(seleccion).catch(() => {});
}

function tecla(e) {
	e.stopPropagation();
	callarLector();
	if (e.isComposing || e.keyCode === 229 || e.key === "Tab")
		return;
	if ((e.ctrlKey || e.metaKey) && !e.altKey &&
	    NAVEGADOR.has(e.key.toLowerCase()))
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
	callarLector();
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
caja.addEventListener("paste", pegar, true);

// A tap on the terminal answers the key wait, as a phone has no key
// to spare for it.  A tap is known by the pointer that went down: iOS
// before 18.3 says "mouse" in the click's pointerType.
let toque = false;
caja.addEventListener("pointerdown", (e) => {
	toque = e.pointerType === "touch";
});
caja.addEventListener("click", () => {
	if (toque && ejecucion?.esperando === "tecla")
		recibir(" ");
	toque = false;
});

// A finger dragged on the terminal scrolls through its earlier lines;
// once they end, the page scrolls.
let dedo = null;
caja.addEventListener("touchstart", (e) => {
	toque = true;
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
		construir();
		accion();
		terminal.focus();
	});
}

// Once the restart has hidden its button, the second click of a double
// click lands where it was, and would take the focus from the terminal.
otraVez.parentElement.addEventListener("mousedown", (e) => e.preventDefault());

boton(otraVez, () => {
	if (modulo !== null)
		empezar();
});
boton(finDeEntrada, () => {
	igualar();
	recibir("\x04");
	igualarTeclado();
});
boton(detener, () => recibir("\x03"));

// Back or forward to a page the browser kept whole: the run goes on
// where it was, with the keyboard in the terminal, not on the link
// that was followed.
window.addEventListener("pageshow", (e) => {
	if (e.persisted)
		enfocar();
});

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
	const respuesta = await pedido;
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
