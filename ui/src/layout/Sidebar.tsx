import { PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { Link, useLocation } from 'react-router-dom';
import { isNavItemActive, type NavItem } from './navItems';
import { ProductLogo } from '../components/ProductLogo';

interface Props {
  items: NavItem[];
  collapsed: boolean;
  onToggle: () => void;
  children?: React.ReactNode;
}

export function Sidebar({ items, collapsed, onToggle, children }: Props) {
  const { pathname } = useLocation();
  const toggleLabel = collapsed ? 'Expand sidebar' : 'Collapse sidebar';
  return (
    <aside className={`sidebar${collapsed ? ' sidebar--collapsed' : ''}`}>
      <div className="sidebar__head">
        <div className="sidebar__brand">
          <ProductLogo size={30} />
          {!collapsed && <span className="sidebar__name">Kalvix Lite</span>}
        </div>
        <button
          type="button"
          className="sidebar__toggle"
          aria-label={toggleLabel}
          title={toggleLabel}
          onClick={onToggle}
        >
          {collapsed ? <PanelLeftOpen size={18} /> : <PanelLeftClose size={18} />}
        </button>
      </div>
      <nav className="sidebar__nav" aria-label="Main menu">
        {items.map((item) => {
          const active = isNavItemActive(item, pathname);
          const Icon = item.icon;
          return (
            <Link
              key={`${item.path}:${item.label}`}
              to={item.path}
              className={`sidebar__item${active ? ' sidebar__item--active' : ''}`}
              aria-current={active ? 'page' : undefined}
              title={collapsed ? item.label : undefined}
              aria-label={collapsed ? item.label : undefined}
            >
              <Icon size={18} strokeWidth={2} aria-hidden="true" />
              {!collapsed && <span className="sidebar__label">{item.label}</span>}
            </Link>
          );
        })}
      </nav>
      {!collapsed && children}
    </aside>
  );
}
