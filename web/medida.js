// The terminal's size in the box the page gives it: as many columns as
// the box holds, up to 80, at the largest letter size that fits them,
// and always 24 rows.

export const COLUMNAS = 80;
export const FILAS = 24;
// Letter sizes in CSS pixels: the usual one, and the least that stays
// legible on a phone; a screen too narrow for 80 columns at that gets
// fewer columns, and long lines wrap, as at a narrow terminal.
const LETRA = 15;
const LETRA_MINIMA = 12;
// xterm draws its scroll bar over the right edge of its box; the box
// is kept this much wider than the text so that the bar is beside it.
const BARRA = 14;

// The widths of one letter of the terminal's font at each size it may
// take, measured once, in a canvas: a measure in the page itself would
// lay the page out again, the costliest work of its start.
let anchos = null;
function anchosDeLetra() {
	if (anchos !== null)
		return anchos;
	const contexto = document.createElement("canvas").getContext("2d");
	anchos = new Map();
	for (let tamano = LETRA; tamano >= LETRA_MINIMA; tamano--) {
		contexto.font = `${tamano}px monospace`;
		anchos.set(tamano, contexto.measureText("W".repeat(40)).width / 40);
	}
	return anchos;
}

// The letter size, the columns and one letter's width for caja.
export function medida(caja) {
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
