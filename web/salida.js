// What goes to the terminal, and what a person should hear.
//
// The text waits in a queue with the functions to run once the text
// before them is drawn.  The screen is handed a piece at a time, the
// next once it has drawn the last: a flood of output leaves the page
// free between pieces, and what is not yet drawn can still be dropped
// (a new run).
//
// What a screen reader says goes through the same queue, to the page's
// one live region: the programs' output, and the page's own status
// after it, in the order they came.  Each update appends one element
// to the region with all that came since the last, in whole lines,
// once it is drawn: a screen reader is sent a couple of events for it,
// never one for each row of the screen, and drops none while it is
// busy speaking.
//
// A screen reader stops what it says at each key, and at each new
// update (Orca does both).  An update that may have been cut so is
// said again, whole, with the next, or once the person has stopped
// typing: someone who types ahead hears every line, in order, in one
// update once they stop.  The update said again takes the place of the
// one it repeats, so that the region holds each line once.

const PIEZA = 8192;
// What the region keeps for reading back, in updates and in letters,
// the oldest dropped.
const ANUNCIOS = 100;
const LETRAS = 100000;
// How long an update takes to be said, reckoned short, as for a fast
// voice: a while before the reader starts (Orca takes the region's
// messages every tenth of a second, later on a busy machine), then
// some 80 letters a second.  The keys of someone typing ahead come
// sooner; one that comes later is taken as the person's choice to
// stop it, and what it cut is not said again.  Reckoned long, the
// page would say each question again to a person who answers as soon
// as it has been said.
const ANTES = 800;
const POR_LETRA = 12;
// How long after the person's last key what it cut is said again.
const REPOSO = 700;
// An update longer than this, a flood no one listens to whole, is not
// said again: the terminal keeps it to be read.
const REPETIBLE = 2000;

// All that a screen reader is to say of the page goes to this region;
// the status line on the screen is not one of its own.  It has no
// name, which Orca would say before each update.
function region() {
	const lector = document.createElement("div");
	lector.className = "solo-lector";
	lector.setAttribute("role", "log");
	lector.setAttribute("aria-live", "polite");
	return lector;
}

export class Salida {
	// pantalla: where the text is drawn (pantalla.js); caja: the
	// terminal's box, which the region follows; estado: where the
	// program is (estado.js).
	constructor(pantalla, caja, estado) {
		this.pantalla = pantalla;
		this.estado = estado;
		this.lector = region();
		caja.after(this.lector);
		this.cola = [];
		this.primera = 0;	// the first of cola not yet handed over
		this.bombeando = false;
		this.corrida = 0;
		// Whether the cursor is at the start of a line, so that a new
		// run starts on a line of its own.
		this.alPrincipio = true;
		this.porAnunciar = "";
		this.anunciando = false;
		this.aplazado = false;
		this.guardado = [];
		this.letras = 0;
		// The last update, while it may not have been heard whole:
		// { anuncio, texto, hasta, cortado }.
		this.oyendo = null;
		this.reposo = 0;
	}

	bombear() {
		this.bombeando = true;
		let pieza = "";
		while (this.primera < this.cola.length && pieza.length < PIEZA) {
			const x = this.cola[this.primera];
			if (typeof x === "function") {
				if (pieza !== "")
					break;
				this.cola[this.primera++] = null;
				x();
				continue;
			}
			const cabe = PIEZA - pieza.length;
			if (x.length > cabe) {
				// xterm's parser takes a sequence or a character split
				// across two writes.
				pieza += x.slice(0, cabe);
				this.cola[this.primera] = x.slice(cabe);
				break;
			}
			pieza += x;
			this.cola[this.primera++] = null;
		}
		if (this.primera === this.cola.length) {
			this.cola.length = 0;
			this.primera = 0;
		}
		if (pieza === "") {
			this.bombeando = false;
			return;
		}
		this.pantalla.escribir(pieza, () => this.bombear());
	}

	poner(x) {
		this.cola.push(x);
		if (!this.bombeando)
			this.bombear();
	}

	// What is shown of texto, without its colours, tells where the
	// cursor is.
	escribir(texto, visto = texto) {
		if (visto !== "")
			this.alPrincipio = visto.endsWith("\n");
		this.poner(texto);
	}

	// Runs f once the screen has drawn what was written before, unless
	// a new run has started meanwhile: what an earlier run left to do
	// is not done for the new one.
	dibujado(f) {
		const corrida = this.corrida;
		this.poner(() => {
			if (corrida === this.corrida)
				f();
		});
	}

	// A new run: what is not drawn yet, and not announced, is dropped;
	// whether any text was.
	nuevaCorrida() {
		this.corrida++;
		let habia = false;
		for (let i = this.primera; i < this.cola.length; i++)
			habia ||= typeof this.cola[i] === "string" && this.cola[i] !== "";
		this.cola.length = 0;
		this.primera = 0;
		this.porAnunciar = "";
		this.anunciando = false;
		this.aplazado = false;
		// What an earlier run left unheard is not said for the new one.
		this.oyendo = null;
		return habia;
	}

	// Whether the last update may not have been heard whole.
	sinOir() {
		const oyendo = this.oyendo;
		return oyendo !== null && oyendo.texto.length <= REPETIBLE &&
		    (oyendo.cortado || performance.now() < oyendo.hasta);
	}

	anunciarYa() {
		this.anunciando = false;
		let texto = this.porAnunciar.replace(/^\n+|\s+$/g, "");
		this.porAnunciar = "";
		const antes = this.oyendo;
		if (texto === "" && !antes?.cortado)
			return;
		if (this.sinOir()) {
			texto = texto === "" ? antes.texto : `${antes.texto}\n${texto}`;
			if (antes.anuncio.parentNode === this.lector) {
				antes.anuncio.remove();
				this.letras -= this.guardado.pop();
			}
		}
		this.oyendo = null;
		if (texto === "")
			return;
		// An element for each update: Orca, given the region's one text
		// growing, said all of it again at each update, and given a
		// text for each, said an update's end twice.
		const anuncio = document.createElement("p");
		anuncio.textContent = texto;
		this.lector.append(anuncio);
		this.guardado.push(texto.length);
		this.letras += texto.length;
		while (this.guardado.length > ANUNCIOS || (this.letras > LETRAS &&
		    this.guardado.length > 1)) {
			this.letras -= this.guardado.shift();
			this.lector.firstElementChild.remove();
		}
		this.oyendo = { anuncio, texto, cortado: false,
		    hasta: performance.now() + ANTES + POR_LETRA * texto.length };
	}

	// A key, or the page left: the screen reader stops what it says.
	// What it cut is said again once the keys stop, unless an update
	// comes first, which says it: a program at work on an answer
	// writes one when it next waits or ends.
	cortar() {
		if (!this.sinOir())
			return;
		this.oyendo.cortado = true;
		clearTimeout(this.reposo);
		this.reposo = setTimeout(() => {
			if (this.oyendo?.cortado && !this.anunciando &&
			    !this.aplazado && this.estado.que !== "trabajando")
				this.poner(() => this.anunciarYa());
		}, REPOSO);
	}

	// A region made anew in place of the one there, empty: a screen
	// reader that no longer follows the old one (Orca, once Firefox has
	// shown the page again from its back/forward cache) follows a new
	// one.  What was cut short when the page was left is said in it.
	nuevaRegion() {
		const nueva = region();
		this.lector.replaceWith(nueva);
		this.lector = nueva;
		this.guardado = [];
		this.letras = 0;
		this.cortar();
	}

	// What a program wrote, to be said once it is drawn, with all that
	// comes before the next update.  What the person types is not said:
	// the answer is the person's own.
	// The update waits for the end of the task, for a program writes
	// all it has to say before it waits in the same task.
	anunciar(texto) {
		this.porAnunciar += texto;
		this.aplazado = false;
		if (this.anunciando)
			return;
		this.anunciando = true;
		const corrida = this.corrida;
		queueMicrotask(() => {
			if (corrida !== this.corrida)
				return;
			if (this.aplazado) {
				this.anunciando = false;
				return;
			}
			this.poner(() => this.anunciarYa());
		});
	}

	// The program goes on at once, reading lines typed ahead: what it
	// wrote in this task is said with what it writes next, as one
	// update, as when it answered all of them in one go.
	aplazar() {
		this.aplazado = true;
	}

	// The page's own status, on a line of its own after what came
	// before it.
	avisar(texto) {
		const antes = this.porAnunciar;
		this.anunciar((antes === "" || antes.endsWith("\n") ? "" : "\n") +
		    texto + "\n");
	}
}
