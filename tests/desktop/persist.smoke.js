// Second start on the same data directory: what the first run put in local storage is there.
window.__kalvixSmokeDone({ kept: localStorage.getItem('kalvix-lite:smoke') });
