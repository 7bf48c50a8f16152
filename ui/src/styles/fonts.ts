// Inter ships with the interface so the program looks the same offline; only the subsets and
// weights the screens use (see fonts.css). Noto Sans covers the Indian scripts (indicFonts.css).
import './fonts.css';
import './indicFonts.css';
