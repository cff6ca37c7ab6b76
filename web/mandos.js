// The page's controls below the terminal: the keys a phone lacks, as
// buttons, the status line, and the way to start again; what they show
// as a run starts and ends; and the scrolling that keeps the line being
// typed, or the end of a run, in sight.
//
// The buttons leave the keyboard in the terminal: a press does not
// take the focus (and so does not close a phone's keyboard), and a
// click gives it back.  The restart has a key too, which works from
// anywhere on the page at any moment, the program running or not.

import { OTRA_VEZ } from "./estado.js";

const tactil = matchMedia("(pointer: coarse)");

export class Mandos {
	// pantalla, salida and estado: the page's (pantalla.js, salida.js,
	// estado.js).  otraVez() starts the program again, finDeEntrada()
	// is Ctrl+D, detener() Ctrl+C.
	constructor({ pantalla, salida, estado, otraVez, finDeEntrada, detener }) {
		this.pantalla = pantalla;
		this.salida = salida;
		this.estado = estado;
		this.aviso = document.getElementById("estado");
		this.otraVez = document.getElementById("otra-vez");
		this.finDeEntrada = document.getElementById("fin-entrada");
		this.detener = document.getElementById("detener");
		this.teclas = this.finDeEntrada.parentElement;
		this.boton(this.otraVez, otraVez);
		this.boton(this.finDeEntrada, finDeEntrada);
		this.boton(this.detener, detener);
		// Once the restart has hidden its button, the second click of a
		// double click lands where it was, and would take the focus
		// from the terminal.
		this.otraVez.parentElement.addEventListener("mousedown",
		    (e) => e.preventDefault());
		document.addEventListener("keydown", (e) => {
			if (e.key !== OTRA_VEZ || e.ctrlKey || e.altKey || e.metaKey ||
			    e.shiftKey)
				return;
			e.preventDefault();
			e.stopPropagation();
			otraVez();
			pantalla.enfocar();
		}, true);
		window.visualViewport?.addEventListener("resize", () => {
			this.alaVista();
			if (estado.acabado())
				this.mostrarFinal();
		});
	}

	boton(elemento, accion) {
		elemento.addEventListener("pointerdown", (e) => e.preventDefault());
		elemento.addEventListener("click", () => {
			accion();
			this.pantalla.enfocar();
		});
	}

	// The line being typed above the phone's keys.
	alaVista() {
		this.pantalla.alaVista(this.teclas);
	}

	mostrarFinal() {
		this.pantalla.mostrarFinal(this.otraVez, this.salida.alPrincipio);
	}

	// The status line.
	decir(texto) {
		this.aviso.textContent = texto;
	}

	// A long paste may be left for a new run.
	largo(si) {
		this.otraVez.style.visibility = si ? "visible" : "hidden";
	}

	// A run starts: its keys are of use, the restart not yet.
	empezado() {
		this.largo(false);
		this.teclas.hidden = false;
		this.finDeEntrada.disabled = false;
		this.detener.disabled = false;
	}

	// The ending and the way to start again, below a terminal that may
	// fill the screen, show once the terminal has drawn the end, and
	// are scrolled into sight (pantalla.js).  The phone's keys, of no
	// use until the next run, make room, and so does a phone's
	// keyboard: the text area lets it go, which gives the screen back,
	// and the end is placed again on what the screen then shows.
	acabado() {
		this.finDeEntrada.disabled = true;
		this.detener.disabled = true;
		this.salida.dibujado(() => {
			this.teclas.hidden = true;
			this.largo(true);
			const teclado = this.pantalla.teclado;
			if (document.activeElement === teclado && tactil.matches)
				teclado.blur();
			this.mostrarFinal();
		});
	}
}
