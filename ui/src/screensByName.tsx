// Screens mounted by name: a page of the route table (`Screen`), a settings panel of another
// area (`Panel`), or any named screen as a lazily loaded component (`lazyScreen`). Each is loaded
// when first shown, and stands in as "Not available yet" while it is not part of this build.
//
// The loaders are the table of screens' (`screens.tsx`), which hands them over when it is first
// imported, as the frame (routes, route guard, sidebar) does before any page is shown. This
// module imports no page and not the table, so a page that mounts another screen by name does
// not import the table that loads it.
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { Spinner } from './components/Spinner';
import { NotAvailablePage, NotAvailablePanel } from './pages/placeholder/NotAvailablePage';

/**
 * Every name a screen is mounted by. Empty here: the table of screens adds its names, so a
 * misnamed screen fails the build without this module knowing the table.
 */
export interface ScreenNames {}
export type ScreenName = keyof ScreenNames & string;

// Screens take any props; panels receive theirs from the settings page.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type AnyComponent = ComponentType<any>;
export type ScreenLoader = () => Promise<AnyComponent>;

let loaders: Partial<Record<ScreenName, ScreenLoader | null>> = {};
const cache = new Map<ScreenName, LazyExoticComponent<AnyComponent>>();

/** The table of screens hands over its loaders (null: a screen not part of this build yet). */
export function provideScreenLoaders(table: Record<ScreenName, ScreenLoader | null>): void {
  loaders = table;
  cache.clear();
}

/** The named screen as a lazily loaded component, or null when it is not built yet. */
export function lazyScreen(name: ScreenName): LazyExoticComponent<AnyComponent> | null {
  const loader = loaders[name];
  if (!loader) return null;
  let component = cache.get(name);
  if (!component) {
    component = lazy(() => loader().then((c) => ({ default: c })));
    cache.set(name, component);
  }
  return component;
}

function Loading() {
  return (
    <div className="screen-loading">
      <Spinner label="Loading" />
    </div>
  );
}

/** A page of the route table: the screen itself, or the stand-in while it is not built. */
export function Screen({ name, title }: { name: ScreenName; title: string }) {
  const Component = lazyScreen(name);
  if (!Component) return <NotAvailablePage title={title} />;
  return (
    <Suspense fallback={<Loading />}>
      <Component />
    </Suspense>
  );
}

/** A settings panel of another area, or its stand-in. */
export function Panel({ name, title, props }: { name: ScreenName; title: string; props?: Record<string, unknown> }) {
  const Component = lazyScreen(name);
  if (!Component) return <NotAvailablePanel title={title} />;
  return (
    <Suspense fallback={<Loading />}>
      <Component {...props} />
    </Suspense>
  );
}
