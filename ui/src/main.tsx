import { render } from 'preact';
import '@fontsource/readex-pro/latin-400.css';
import '@fontsource/readex-pro/latin-600.css';
import '@fontsource/readex-pro/latin-700.css';
import '@fontsource/readex-pro/latin-ext-400.css';
import '@fontsource/readex-pro/latin-ext-600.css';
import '@fontsource/readex-pro/latin-ext-700.css';
import './styles.css';
import { InstallerPage } from './components/InstallerPage';
import { findHost } from './host';

const root = document.getElementById('root');
if (root) render(<InstallerPage host={findHost()} />, root);
