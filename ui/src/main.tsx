import React from 'react';
import ReactDOM from 'react-dom/client';
import './styles/fonts';
import './styles/theme.css';
import './styles/kit.css';
// The print engine's page rules apply to whatever a screen prints, so they load with the frame.
import './print/print.css';
import App from './App';

ReactDOM.createRoot(document.getElementById('root') as HTMLElement).render(
  <React.StrictMode>
    <App />
  </React.StrictMode>,
);
