import { Swiper, SwiperSlide } from 'swiper/react';
import { Navigation } from 'swiper/modules';
import 'swiper/css';
import 'swiper/css/navigation';
import AddonImage from './AddonImage';
import './imageViewer.css';

export default function AddonImageSwiper({
  images,
  variant = 'gallery',
  onImageClick,
  onEmptyClick,
  initialSlide = 0,
}: {
  images: string[];
  variant?: 'gallery' | 'lightbox';
  onImageClick?: (image: string) => void;
  onEmptyClick?: () => void;
  initialSlide?: number;
}) {
  if (images.length === 0) return null;
  const perView = variant === 'lightbox' ? 1 : Math.min(3, Math.max(1, images.length));
  return (
    <div
      className={`addon-swiper addon-swiper-${variant}`}
      onClick={(e) => {
        const el = e.target as HTMLElement;
        if (!el.closest('img') && !el.closest('.swiper-button-next, .swiper-button-prev')) onEmptyClick?.();
      }}
    >
      <Swiper
        modules={[Navigation]}
        slidesPerView={perView}
        spaceBetween={10}
        navigation={images.length > 1}
        loop={images.length >= perView * 2}
        initialSlide={initialSlide}
      >
        {images.map((image, i) => (
          <SwiperSlide key={`${image}-${i}`}>
            <AddonImage src={image} alt={`Screenshot ${i + 1}`} onClick={() => onImageClick?.(image)} />
          </SwiperSlide>
        ))}
      </Swiper>
    </div>
  );
}
