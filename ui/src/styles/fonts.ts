// Inter is shipped with the interface (all subsets, woff2 with woff fallback) so the
// program looks the same offline.
import '@fontsource/inter/400.css';
import '@fontsource/inter/500.css';
import '@fontsource/inter/600.css';
import '@fontsource/inter/700.css';
import '@fontsource/inter/800.css';
