// The terminal's line discipline, as a Unix terminal's in its usual
// (canonical) mode: keys are echoed and kept in a line that Backspace
// and Ctrl+U edit, and only Enter hands the line to the program.
// Ctrl+D hands over what the line holds without an end of line, and on
// an empty line it is the end of the input.  Ctrl+C is for the page.
//
// The programs read and write Windows-1252, so a line goes to them in
// it; a character that it lacks goes as "?".

const bytes1252 = new Map();
{
	const decodificador = new TextDecoder("windows-1252");
	for (let b = 0x80; b < 0x100; b++)
		bytes1252.set(decodificador.decode(Uint8Array.of(b)), b);
}

function a1252(texto) {
	const salida = new Uint8Array(texto.length);
	let n = 0;
	for (const c of texto) {
		const p = c.codePointAt(0);
		salida[n++] = p < 0x80 ? p : bytes1252.get(c) ?? 0x3f;
	}
	return salida.subarray(0, n);
}

// Where an escape sequence (an arrow key, a function key) ends: after
// ESC [ and its parameters the final byte, after ESC O one byte more.
function finDeEscape(teclas, i) {
	if (teclas[i + 1] === "[") {
		let j = i + 2;
		while (j < teclas.length && !(teclas[j] >= "@" && teclas[j] <= "~"))
			j++;
		return j + 1;
	}
	return i + (teclas[i + 1] === "O" ? 3 : 2);
}

// An accent that some keyboards type after its letter takes no place
// of its own on the screen: erasing it erases nothing there.
function borrar(c) {
	return /\p{M}/u.test(c) ? "" : "\b \b";
}

// The lines handed over to a program and not yet read, an empty one
// the end of the input, from the one at primera: a read takes the
// first without moving the rest, for a paste of many lines leaves as
// many in the queue.
export class Lineas {
	constructor() {
		this.cola = [];
		this.primera = 0;
	}

	poner(bytes) {
		this.cola.push(bytes);
	}

	lista() {
		return this.primera < this.cola.length;
	}

	// At most n bytes of the first line, as a read at a terminal gets
	// them; nothing at all for the end of the input.
	leer(n) {
		const linea = this.cola[this.primera];
		if (linea.length > n) {
			this.cola[this.primera] = linea.subarray(n);
			return linea.subarray(0, n);
		}
		this.cola[this.primera++] = null;
		if (this.primera === this.cola.length)
			this.descartar();
		return linea;
	}

	// All of them, in order, and none left.
	tomar() {
		const todas = this.cola.slice(this.primera);
		this.descartar();
		return todas;
	}

	descartar() {
		this.cola = [];
		this.primera = 0;
	}
}

export class Linea {
	// eco(texto) shows text at the terminal.
	constructor(eco) {
		this.eco = eco;
		this.lineas = new Lineas();
		this.actual = "";	// the line being typed
		this.reteniendo = false;
		this.retenido = "";
	}

	// While the program works, the echo of what is typed waits for the
	// program's next wait: it comes after what the program writes in
	// the meantime, as it would had the program answered at once, and
	// never splits a line of it.
	retener() {
		this.reteniendo = true;
	}

	soltar() {
		this.reteniendo = false;
		const texto = this.retenido;
		this.retenido = "";
		if (texto !== "")
			this.eco(texto);
	}

	mostrar(texto) {
		if (this.reteniendo)
			this.retenido += texto;
		else
			this.eco(texto);
	}

	// Takes keys, typed or pasted; false when one of them was Ctrl+C.
	recibir(datos) {
		const teclas = Array.from(datos);
		let eco = "";
		for (let i = 0; i < teclas.length; i++) {
			const c = teclas[i];
			if (c === "\r" || c === "\n") {
				this.entregar("\n");
				eco += "\r\n";
			} else if (c === "\x7f" || c === "\b") {
				eco += this.quitarUltima();
			} else if (c === "\x15") {
				eco += Array.from(this.actual, borrar).join("");
				this.actual = "";
			} else if (c === "\x04") {
				this.entregar("");
			} else if (c === "\x03") {
				this.soltar();
				this.eco(eco + "^C");
				this.descartar();
				return false;
			} else if (c === "\x1b") {
				i = finDeEscape(teclas, i) - 1;
			} else if (c >= " " || c === "\t") {
				this.actual += c;
				eco += c;
			}
		}
		this.mostrar(eco);
		return true;
	}

	// The last character of the line taken off it; what erases it on
	// the screen.  A character beyond the 16 bits of a UTF-16 unit is
	// two units.
	quitarUltima() {
		const n = this.actual.length;
		if (n === 0)
			return "";
		const dos = n >= 2 && /[\uDC00-\uDFFF]/.test(this.actual[n - 1]) &&
		    /[\uD800-\uDBFF]/.test(this.actual[n - 2]);
		const ultima = this.actual.slice(dos ? -2 : -1);
		this.actual = this.actual.slice(0, dos ? -2 : -1);
		return borrar(ultima);
	}

	// A letter and the accent typed after it, as some keyboards give
	// them, go as the one letter the person sees.
	entregar(fin) {
		this.lineas.poner(a1252(this.actual.normalize("NFC") + fin));
		this.actual = "";
	}

	// The line being typed.
	texto() {
		return this.actual;
	}

	// Whether a read would find something: a line, or the end.
	lista() {
		return this.lineas.lista();
	}

	// The lines handed over and not yet read, taken from the line.
	tomar() {
		return this.lineas.tomar();
	}

	// Drops what was typed and not yet read, and its echo not yet
	// shown.
	descartar() {
		this.lineas.descartar();
		this.actual = "";
		this.reteniendo = false;
		this.retenido = "";
	}
}
