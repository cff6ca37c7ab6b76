// Hands the site to its service worker (trabajador.js), which keeps it
// in the browser: once any page of the site has loaded, every
// program loads and runs again with no network.  The worker is looked
// for beside this module, so the site works from any folder of a host.
//
// It is registered once the page has loaded, so that the worker's own
// downloads do not slow the first program's.  Where the browser has no
// service workers (a page not served over HTTPS or from this machine)
// the page works as before, only not offline.

// A new release found while a page of the old one is open takes over
// at once (the worker's claim changes the page's controller); the open
// page goes on with what it loaded, and says in one line that a reload
// brings the new one.  On a first visit there was no worker to change.
function avisar() {
	if (document.getElementById("version") !== null)
		return;
	const linea = document.createElement("p");
	linea.id = "version";
	linea.setAttribute("role", "status");
	linea.textContent = "Hay una versión nueva de esta página: se usará al recargarla.";
	document.getElementById("estado")?.after(linea);
}

function registrar() {
	navigator.serviceWorker.register(new URL("trabajador.js", import.meta.url))
	    .catch((e) => console.warn(`La página no se guardará para usarla sin conexión: ${e.message}`));
}

if ("serviceWorker" in navigator) {
	if (navigator.serviceWorker.controller !== null)
		navigator.serviceWorker.addEventListener("controllerchange", avisar);
	if (document.readyState === "complete")
		registrar();
	else
		window.addEventListener("load", registrar);
}
