// Placeholder root; the start-up gates and routes replace it.
export default function App() {
  return (
    <div className="app-placeholder">
      <p>Starting Kalvix Lite...</p>
    </div>
  );
}
