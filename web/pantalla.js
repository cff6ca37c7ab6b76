// What the terminal's box shows: first a plain copy of what the
// program wrote, then xterm's terminal.  xterm is fetched once the page
// has shown itself and been quiet a while, and its terminal made in a
// few tasks when the page is idle, behind the copy, which it then takes
// the place of: loading and making it take long on a slow phone (tasks
// of up to a quarter of a second there, which cannot be cut), and a
// program shows its first question without it.  Keys typed meanwhile
// are echoed in the copy.  The copy keeps the terminal's size, letters
// and colours, so that nothing moves.
//
// The box also holds the page's own text area, which takes the keys
// from the start, and keeps them when the terminal is made: the focus
// never moves by the page's doing, for a screen reader drops what it
// was about to say when it does.  xterm's own text area is disabled,
// and xterm keeps no rows for screen readers: the page tells them all
// in a region of its own (salida.js).  The text area follows xterm's
// cursor, where a phone's keyboard and an input method look for it.

import { Copia } from "./copia.js";
import { FILAS, medida } from "./medida.js";

// Rows of the end of a run kept in sight above the cursor.
const ULTIMAS = 3;
// Letters of output that the copy shows before the terminal is wanted
// at once: the copy is remade whole at each write (copia.js).
const COPIA_MAXIMA = 4096;

// How long the page waits, once it has shown the program's first
// question, before it makes the terminal: about as long as a person
// takes to read the question, and long enough that the page's load is
// over, so that the terminal's tasks do not slow it.
const LECTURA = 3000;

// A promise kept when the page is next idle, or soon if it never is.
function ocioso() {
	return new Promise((seguir) => {
		if (window.requestIdleCallback !== undefined)
			requestIdleCallback(seguir, { timeout: 1000 });
		else
			setTimeout(seguir, 50);
	});
}

// A promise kept in a task of its own, after what waits already.
function luego() {
	return new Promise((seguir) => setTimeout(seguir));
}

// A phone's keyboard must not change what the person typed; a screen
// reader reads the name.
function prepararTeclado(teclado) {
	teclado.setAttribute("aria-label", "Entrada de la terminal");
	teclado.setAttribute("autocorrect", "off");
	teclado.setAttribute("autocapitalize", "off");
	teclado.setAttribute("autocomplete", "off");
	teclado.spellcheck = false;
}

export class Pantalla {
	// caja: the terminal's box.  hecha() is told once the terminal has
	// taken the copy's place, and movido() each time the text area has
	// followed the cursor to another row: xterm draws, and so moves
	// it, a frame after what was written was parsed, when the page has
	// already placed the line.
	constructor(caja, { hecha, movido }) {
		this.caja = caja;
		this.hecha = hecha;
		this.movido = movido;
		// The terminal once it is made, and the promise of it.
		this.terminal = null;
		this.haciendo = null;
		this.teclado = document.createElement("textarea");
		this.teclado.className = "teclado";
		prepararTeclado(this.teclado);
		this.celda = null;
		this.copia = new Copia();
		this.copia.medir(medida(caja));
		caja.append(this.copia.elemento, this.teclado);
		new ResizeObserver(() => this.ajustar()).observe(caja);
	}

	// xterm's terminal, made once, in a promise: at the size the box
	// gives it, behind the copy, in tasks of their own; then given what
	// the copy showed, and shown in its place once it has drawn it.
	hacer() {
		this.haciendo ??= this.construir();
		return this.haciendo;
	}

	// The terminal made a while later, once the page is idle.
	hacerLuego() {
		setTimeout(() => ocioso().then(() => this.hacer()), LECTURA);
	}

	async construir() {
		const { Terminal } = await import("./xterm/xterm.js");
		await luego();
		const { tamano, columnas } = medida(this.caja);
		const terminal = new Terminal({
			cols: columnas,
			rows: FILAS,
			convertEol: true,
			// Its cursor drawn whole, as its text area never has the
			// focus.
			cursorInactiveStyle: "block",
			fontFamily: "monospace",
			fontSize: tamano,
			scrollback: 5000,
			// A lighter red than xterm's own, readable on black.
			theme: { red: "#ff6e6e" },
		});
		await luego();
		// Unseen over the copy until it shows what the copy does.
		const lienzo = document.createElement("div");
		lienzo.className = "lienzo";
		this.caja.prepend(lienzo);
		terminal.open(lienzo);
		const suyo = terminal.textarea;
		suyo.disabled = true;
		suyo.tabIndex = -1;
		suyo.setAttribute("aria-hidden", "true");
		await luego();
		// From here on what is written goes to the terminal, after
		// what the copy holds.
		this.terminal = terminal;
		// xterm shows its cursor once its text area has had the focus,
		// which it never has, or once it has left the other screen of
		// a terminal (1047) that it has not been to.
		const escrito = "\x1b[?1047h\x1b[?1047l" + this.copia.tomar();
		await new Promise((seguir) => terminal.write(escrito, seguir));
		terminal.onRender(() => this.seguirCursor());
		this.copia.elemento.remove();
		lienzo.classList.add("hecho");
		this.ajustar();
		this.hecha();
		return terminal;
	}

	// One cell's size in the drawn rows, and where they are in the box.
	medirCelda() {
		const dibujo = this.caja.querySelector(".xterm-screen");
		const a = dibujo.getBoundingClientRect();
		const b = this.caja.getBoundingClientRect();
		this.celda = {
			ancho: a.width / this.terminal.cols,
			alto: a.height / this.terminal.rows,
			izquierda: a.left - b.left,
			arriba: a.top - b.top,
		};
	}

	// The text area at the cursor, as high as a row.
	seguirCursor() {
		if (this.celda === null)
			this.medirCelda();
		const { ancho, alto, izquierda, arriba } = this.celda;
		const b = this.terminal.buffer.active;
		const fila = Math.min(Math.max(b.baseY + b.cursorY - b.viewportY, 0),
		    this.terminal.rows - 1);
		const estilo = this.teclado.style;
		const antes = estilo.top;
		estilo.left = `${izquierda + b.cursorX * ancho}px`;
		estilo.top = `${arriba + fila * alto}px`;
		estilo.width = "1px";
		estilo.height = `${alto}px`;
		if (estilo.top !== antes)
			this.movido();
	}

	// Text written to the copy or the terminal; listo is run once it is
	// drawn.
	escribir(texto, listo) {
		if (this.terminal === null) {
			this.copia.copiar(texto);
			if (this.copia.largo() > COPIA_MAXIMA)
				this.hacer();
			setTimeout(listo);
		} else {
			this.terminal.write(texto, listo);
		}
	}

	// What is selected in the terminal, or "".
	seleccion() {
		return this.terminal?.getSelection() ?? "";
	}

	// The view a page up (-1) or down (1) the earlier rows.
	pasarPagina(n) {
		this.terminal?.scrollPages(n);
	}

	// The view on the last rows, where the cursor is.
	alFondo() {
		this.terminal?.scrollToBottom();
	}

	// A finger dragged up by recorrido pixels (down, if negative)
	// scrolls through the earlier rows, a row at a time; the pixels
	// that it used, or null where the terminal can go no further that
	// way, or is not made yet, and the page is to scroll instead.
	desplazar(recorrido) {
		const terminal = this.terminal;
		if (terminal === null)
			return null;
		const { alto } = this.filas();
		const b = terminal.buffer.active;
		if (recorrido > 0 ? b.viewportY >= b.baseY : b.viewportY <= 0)
			return null;
		const lineas = Math.trunc(recorrido / alto);
		if (lineas !== 0)
			terminal.scrollLines(lineas);
		return lineas * alto;
	}

	// deNuevo: the keyboard given to it again where it has it already,
	// for a screen reader that was away from the page.
	enfocar(deNuevo = false) {
		if (deNuevo && document.activeElement === this.teclado)
			this.teclado.blur();
		if (document.activeElement !== this.teclado)
			this.teclado.focus();
	}

	// xterm rewraps what it holds.
	ajustar() {
		const actual = medida(this.caja);
		if (this.terminal === null) {
			this.copia.medir(actual);
			return;
		}
		if (this.terminal.options.fontSize !== actual.tamano)
			this.terminal.options.fontSize = actual.tamano;
		if (this.terminal.cols !== actual.columnas)
			this.terminal.resize(actual.columnas, FILAS);
		this.celda = null;
	}

	// The height of one drawn row, and where the rows are drawn; the
	// text area's own box follows its letter size, not the rows'.
	filas() {
		const dibujo = this.caja.querySelector(".xterm-screen");
		return { dibujo, alto: dibujo.clientHeight / this.terminal.rows };
	}

	// With a phone's keyboard open, the line being typed is kept in the
	// part of the page that still shows.  xterm keeps its text area on
	// the cursor.  barra: the phone's keys, kept at the foot of the
	// screen, which may cover it.
	alaVista(barra) {
		const teclado = this.teclado;
		if (document.activeElement !== teclado)
			return;
		teclado.scrollIntoView({ block: "nearest" });
		const tapado = teclado.getBoundingClientRect().bottom -
		    barra.getBoundingClientRect().top;
		if (tapado > 0 && getComputedStyle(barra).position === "sticky")
			window.scrollBy(0, tapado);
	}

	// The program's end and boton, below it, scrolled into sight, with
	// the program's last line and as many rows above it as the screen
	// has room for.  Where it has no room for both the last line and
	// the button, the program's last lines come first.  alPrincipio:
	// whether the cursor is at the start of a line.
	mostrarFinal(boton, alPrincipio) {
		boton.scrollIntoView({ block: "nearest" });
		// A run that ended before anyone reached for the terminal shows
		// its end in the copy.
		const terminal = this.terminal;
		if (terminal === null)
			return;
		const vista = window.visualViewport;
		const cima = vista?.offsetTop ?? 0;
		const { dibujo, alto } = this.filas();
		const oculto = cima - dibujo.getBoundingClientRect().top;
		const cursor = terminal.buffer.active.cursorY * alto - oculto;
		const ultima = cursor - (alPrincipio ? alto : 0);
		const sobra = (vista?.height ?? window.innerHeight) + cima -
		    boton.getBoundingClientRect().bottom;
		if (ultima < -sobra)
			window.scrollBy(0, cursor - ULTIMAS * alto);
		else if (oculto > 0)
			window.scrollBy(0, -Math.min(oculto, sobra));
	}
}
